#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs a built package on a fresh, minimal Debian 12 in a chroot and starts both programs there,
# mcs52 under a virtual X server: what a user's new machine would do with it.
# Needs root, debootstrap and Debian's package archive; takes about a minute.
#   packaging/fresh-install.sh build/mcs52_0.1.0_amd64.deb
set -euo pipefail

deb=$(realpath "$1")
root=$(mktemp -d /tmp/mcs52-fresh.XXXXXX)
cleanup() {
    umount "$root/proc" 2> /dev/null || true
    rm -rf --one-file-system "$root"
}
trap cleanup EXIT

debootstrap --variant=minbase bookworm "$root" > "$root.log" 2>&1 || { cat "$root.log"; exit 1; }
rm -f "$root.log"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
cp "$deb" "$root/tmp/mcs52.deb"

chroot "$root" bash -euo pipefail -c '
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q > /dev/null
    apt-get install -y -q --no-install-recommends /tmp/mcs52.deb xvfb xauth > /tmp/install.log || {
        cat /tmp/install.log; exit 1; }
    printf ":03000000020030CB\n:00000001FF\n" > /tmp/a.hex
    obj2bin --version
    /usr/lib/mcs52/obj2bin.exe /tmp/a.hex /tmp/a.bin
    status=0
    xvfb-run -a timeout 3 mcs52 || status=$?
    [ "$status" -eq 124 ] || { echo "mcs52 ended by itself with status $status"; exit 1; }
    echo "mcs52: still running after 3 s on a fresh Debian 12"
'
