#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tests/atspi/xvfb.sh [--accessibility-bus] COMMAND...: runs a command on a private X server with
# Qt's X11 platform, for what the offscreen platform lacks: the primary selection, and with
# --accessibility-bus a private session bus whose accessibility bus is up and Qt's bridge on.
# Exit 77 (skipped) where the tools are missing, except in CI, where they must be there.
set -u
bus=false
if [ "${1:-}" = --accessibility-bus ]; then
    bus=true
    shift
fi
missing=""
tools="Xvfb"
$bus && tools="$tools dbus-run-session dbus-send"
for tool in $tools; do
    command -v "$tool" >/dev/null || missing="$missing $tool"
done
if [ -n "$missing" ]; then
    echo "missing:$missing (tools/deps.sh installs them)"
    [ "${CI:-}" = true ] && exit 1
    exit 77
fi

tmp=$(mktemp -d)
server=""
trap '[ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null; rm -rf "$tmp"' EXIT
mkfifo "$tmp/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" >/dev/null 2>&1 &
server=$!
read -r display <"$tmp/display" || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$tmp"
unset WAYLAND_DISPLAY
if ! $bus; then
    "$@"
    exit
fi
# A desktop session starts the accessibility bus; Qt's bridge turns on once it is there.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
dbus-run-session -- bash -c 'dbus-send --session --dest=org.a11y.Bus --print-reply /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null && exec "$@"' bash "$@"
