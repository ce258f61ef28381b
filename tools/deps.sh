#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that mcs52 needs to build, test and run, when any is missing.
# The one list of packages: make run, make test and CI all come through here.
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
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
