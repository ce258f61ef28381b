#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tests/uart/run.sh PROGRAM DRIVER: the program on real serial drivers in a QEMU guest (rig.py).
# Exit 77 (skipped) where QEMU, a kernel or the guest's tools are missing, except in CI, where they
# must be there. The guest and the rig's files go whatever happens.
set -u
program=$1
driver=$2
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3 # Debian's

missing=""
for tool in qemu-system-x86_64 cpio Xvfb "$python"; do
    command -v "$tool" >/dev/null || missing="$missing $tool"
done
# The initramfs has no libraries: busybox must be the static one.
ldd /bin/busybox 2>&1 | grep -q 'not a dynamic executable' || missing="$missing busybox-static"
compgen -G '/boot/vmlinuz-*' >/dev/null || missing="$missing linux-image-amd64"
if [ -n "$missing" ]; then
    echo "missing:$missing (tools/deps.sh installs them)"
    [ "${CI:-}" = true ] && exit 1
    exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/mcs52-uart.XXXXXX")
rig=""
cleanup() {
    [ -n "$rig" ] && kill "$rig" 2>/dev/null && wait "$rig" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' TERM INT HUP
# Inside ctest's own limit, so that the rig still ends its guest and this trap still runs.
timeout -k 10 "${MCS52_UART_LIMIT:-480}" "$python" "$here/rig.py" --work "$work" --program "$program" \
    --driver "$driver" &
rig=$!
wait "$rig"
status=$?
rig=""
exit "$status"
