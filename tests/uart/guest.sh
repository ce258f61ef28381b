#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs in the guest on the host's own userland: the file systems a program expects, the modules of
# the serial lines, then the agent that carries out the host's commands.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
# The host's runtime files and locks are not the guest's.
mount -t tmpfs tmpfs /run
mkdir -p /run/lock
modprobe -a virtio_console xhci_pci ftdi_sio
hostname rig
here=$(dirname "$0")
exec /usr/bin/python3 "$here/agent.py"
