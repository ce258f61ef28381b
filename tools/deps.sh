#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that mcs52 needs to build, test and run, when any is missing.
# The one list of packages: make run, make test and CI all come through here.
# A package that dpkg has unpacked but not finished setting up counts as present: as root, dpkg
# finishes it. When another program holds apt's or dpkg's lock, this waits for it, up to
# MCS52_APT_WAIT seconds (default 300), instead of failing.
set -euo pipefail

packages=(
    # build
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-serialport-dev libgl-dev libcanberra-dev libfontconfig-dev
    # run: a rounded bold face for the panels
    fonts-comfortaa
    # the converter's tests and benchmarks, the simulated board
    binutils srecord sdcc sdcc-ucsim python3 time
    # fuzzing and sanitizers
    clang libclang-rt-dev
    # the start-up benchmark's X server
    xvfb xauth
    # the trickle benchmark's peer, a serial terminal that draws nothing itself
    picocom
    # the windows read over the accessibility bus, as a screen reader reads them
    dbus at-spi2-core python3-pyatspi
    # the beeper's test: a sound server of its own, and libcanberra's way to it
    pulseaudio libcanberra-pulse
    # the Debian package and the checks of its desktop files and manual pages
    dpkg-dev file desktop-file-utils appstream man-db lintian
    # the serial drivers' rig: a virtual machine with a UART and a USB adapter, on Debian's kernel
    qemu-system-x86 linux-image-amd64 busybox-static cpio
)

missing=()
unfinished=()
for p in "${packages[@]}"; do
    # One line for each architecture the package is known in: "want flag state".
    status=$(dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null || true)
    if grep -Eq '^[a-z]+ ok installed$' <<< "$status"; then
        continue
    elif grep -Eq '^[a-z]+ ok (unpacked|half-configured|triggers-awaiting|triggers-pending)$' <<< "$status"; then
        unfinished+=("$p")
    else
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && [ ${#unfinished[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

wait_limit=${MCS52_APT_WAIT:-300}
waited_since=""
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# The lock's holder as apt or dpkg names it ("process 4242 (apt-get)", or empty when it names none);
# fails when the output is not about a held lock.
lock_holder() {
    grep -Eq 'Could not get lock|Unable to acquire the dpkg frontend lock|Unable to lock|locked by another process' "$log" \
        || return 1
    grep -Eo 'held by process [0-9]+( \([^)]*\))?|another process with pid [0-9]+' "$log" | head -n 1 \
        | sed -E 's/.* ([0-9]+)/process \1/' || true
}

# Seconds left of the wait for the lock.
wait_left() {
    echo $((wait_limit - (SECONDS - ${waited_since:-$SECONDS})))
}

# Runs an apt or dpkg command; while another program holds the lock it needs, waits and tries again.
# The first try is shown as it goes; a try after a wait is shown once it has ended.
apt_run() {
    local status holder shown="" quiet=false
    while :; do
        status=0
        if $quiet; then
            LC_ALL=C "$@" > "$log" 2>&1 || status=$?
        else
            LC_ALL=C "$@" 2>&1 | tee "$log" || status=$?
        fi
        if [ $status -eq 0 ] || ! holder=$(lock_holder); then
            if $quiet; then cat "$log"; fi
            return $status
        fi
        waited_since=${waited_since:-$SECONDS}
        if [ "$(wait_left)" -le 0 ]; then
            if $quiet; then cat "$log"; fi
            echo "apt's lock is still held${holder:+ by $holder} after $((SECONDS - waited_since)) s; giving up."
            echo "Run this again once it is free."
            return $status
        fi
        if [ "$holder" != "$shown" ] || ! $quiet; then
            echo "apt's lock is held by ${holder:-another program}: waiting up to $(wait_left) s for it to finish."
            shown=$holder
        fi
        quiet=true
        sleep 2
    done
}

if [ ${#unfinished[@]} -gt 0 ]; then
    if [ -n "$sudo" ] && [ ${#missing[@]} -eq 0 ]; then
        echo "dpkg has not finished setting up ${unfinished[*]}; \`sudo dpkg --configure -a\` finishes them."
    else
        echo "Finishing the set-up of: ${unfinished[*]}"
        apt_run $sudo dpkg --configure -a || echo "dpkg could not finish them; going on with them as they are."
    fi
fi
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
apt_run $sudo apt-get update -q
# apt waits for dpkg's lock itself, saying so, for as long as is left of the wait.
apt_run $sudo apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout="$(wait_left)" "${missing[@]}"
