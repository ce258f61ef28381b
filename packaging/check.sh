#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks of the desktop files and the Debian package, run by ctest:
#   check.sh desktop|appstream|man SOURCE_DIR
#   check.sh package|lintian SOURCE_DIR BUILD_DIR
# Exits 77 (skipped) when a checking tool is missing, or when the package has no converter yet.
set -euo pipefail

skip=77
mode=$1
src=$2

need() {
    if ! command -v "$1" > /dev/null; then
        echo "$1 is not installed (package $2): skipped"
        exit $skip
    fi
}

# man prints its warnings and still exits 0: any output on stderr is a failure.
check_man() {
    local page warnings
    for page in "$@"; do
        warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 > /dev/null)
        if [ -n "$warnings" ]; then
            echo "$page:"
            echo "$warnings"
            return 1
        fi
        echo "$page: no warnings"
    done
}

# Makes the package of BUILD_DIR in a directory of its own, WORK/out; sets $deb. Further arguments go
# to cpack.
make_package() {
    local build=$1 work=$2
    shift 2
    if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" "$@" > "$work/cpack.log" 2>&1; then
        cat "$work/cpack.log"
        exit 1
    fi
    local debs=("$work"/out/*.deb)
    deb=${debs[0]}
}

case $mode in
desktop)
    need desktop-file-validate desktop-file-utils
    desktop-file-validate "$src/packaging/mcs52.desktop"
    echo "mcs52.desktop: valid"
    ;;
appstream)
    need appstreamcli appstream
    appstreamcli validate --no-net --pedantic "$src"/packaging/*.metainfo.xml
    ;;
man)
    need man man-db
    check_man "$src/packaging/man/mcs52.1" "$src/packaging/man/obj2bin.1"
    ;;
package)
    build=$3
    need cpack cmake
    need dpkg-shlibdeps dpkg-dev
    need file file
    work=$(mktemp -d "$build/package-check.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    make_package "$build" "$work"
    dpkg-deb --info "$deb"

    # The libraries' packages come from dpkg-shlibdeps, the font by name; all must be on this machine.
    depends=$(dpkg-deb --field "$deb" Depends)
    for wanted in fonts-comfortaa libqt6widgets6 libqt6serialport6 libc6; do
        if [[ ", $depends," != *", $wanted "* && ", $depends," != *", $wanted,"* ]]; then
            echo "Depends lacks $wanted: $depends"
            exit 1
        fi
    done
    printf 'Source: mcs52\n\nPackage: mcs52\nArchitecture: any\n' > "$work/control"
    dpkg-checkbuilddeps -d "$depends" "$work/control"

    # Installed by dpkg into an empty root of its own, which leaves this machine's packages alone.
    root=$work/root
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
    : > "$root/var/lib/dpkg/status"
    dpkg --root="$root" --force-depends --force-not-root --log=/dev/null \
        --install "$deb"
    dpkg --root="$root" --listfiles mcs52

    for file in usr/bin/mcs52 usr/share/applications/mcs52.desktop \
        usr/share/metainfo/org.mcs52.mcs52.metainfo.xml usr/share/icons/hicolor/scalable/apps/mcs52.svg \
        usr/share/man/man1/mcs52.1.gz usr/share/man/man1/obj2bin.1.gz; do
        [ -e "$root/$file" ] || { echo "not installed: /$file"; exit 1; }
    done
    for size in 16 22 24 32 48 64 128 256; do
        icon=$root/usr/share/icons/hicolor/${size}x$size/apps/mcs52.png
        [ -e "$icon" ] || { echo "not installed: $icon"; exit 1; }
    done
    check_man "$root/usr/share/man/man1/mcs52.1.gz" "$root/usr/share/man/man1/obj2bin.1.gz"
    # The metainfo and the menu entry it names, as they lie together once installed.
    if command -v appstreamcli > /dev/null; then
        appstreamcli validate-tree --no-net --pedantic "$root"
    fi

    # The program takes no options: it is started offscreen and left running for a moment.
    status=0
    QT_QPA_PLATFORM=offscreen timeout 2 "$root/usr/bin/mcs52" || status=$?
    if [ "$status" -ne 124 ]; then
        echo "mcs52 ended by itself with status $status"
        exit 1
    fi
    echo "mcs52: still running after 2 s"

    if [ ! -e "$root/usr/bin/obj2bin" ]; then
        echo "the package has no obj2bin yet: skipped"
        exit $skip
    fi
    # The name the converter window starts lives where the window looks, ../lib/mcs52 from the program,
    # and nowhere else: not among the commands, not among the manual pages.
    private=usr/lib/mcs52/obj2bin.exe
    [ "$(readlink "$root/$private")" = ../../bin/obj2bin ] || { echo "/$private is not a link to /usr/bin/obj2bin"; exit 1; }
    others=$(dpkg --root="$root" --listfiles mcs52 | grep -F obj2bin.exe | grep -vx "/$private" || true)
    [ -z "$others" ] || { echo "obj2bin.exe installed elsewhere too:"; echo "$others"; exit 1; }
    "$root/usr/bin/obj2bin" --version
    "$root/$private" --version

    # The licence as Debian reads it: the text of LICENSE below the copyright line, in DEP-5's form.
    copyright=$root/usr/share/doc/mcs52/copyright
    [ -f "$copyright" ] || { echo "not installed: /usr/share/doc/mcs52/copyright"; exit 1; }
    head -1 "$copyright" | grep -q '^Format: .*copyright-format/1.0/' || { echo "copyright is not in DEP-5 form"; exit 1; }
    grep -qx 'License: MIT' "$copyright" || { echo "copyright names no MIT licence"; exit 1; }
    if ! diff <(sed -n '/^License: MIT$/,$p' "$copyright" | sed '1,/^License: MIT$/d' | sed 's/^ //; s/^\.$//') \
        <(sed '1,/^Copyright/d' "$src/LICENSE" | sed '1{/^$/d}'); then
        echo "the licence text in /usr/share/doc/mcs52/copyright differs from LICENSE (above)"
        exit 1
    fi
    echo "obj2bin.exe only in /usr/lib/mcs52, the licence in /usr/share/doc/mcs52/copyright"
    ;;
lintian)
    build=$3
    need cpack cmake
    need lintian lintian
    work=$(mktemp -d "$build/package-lintian.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    # Whoever makes a package to hand out gives their own address; a well-formed one stands in for it.
    make_package "$build" "$work" -D "CPACK_DEBIAN_PACKAGE_MAINTAINER=Package Test <package-test@mcs52.test>"
    # Every tag counts, down to the pedantic ones; what the package overrides comes with its reason.
    if ! lintian -EvIL +pedantic --fail-on error,warning,info,pedantic,experimental "$deb"; then
        echo "lintian has found something in $(basename "$deb") (above)"
        exit 1
    fi
    echo "lintian: nothing to report on $(basename "$deb")"
    ;;
*)
    echo "usage: check.sh desktop|appstream|man SOURCE_DIR | package|lintian SOURCE_DIR BUILD_DIR" >&2
    exit 2
    ;;
esac
