#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the benchmarks against the programs in BIN_DIR; `make bench` calls it with build/bin.
# Each benchmark prints its ratio and the two times it came from.
set -euo pipefail
bin=${1:?usage: bench/run.sh BIN_DIR}
here=$(cd "$(dirname "$0")" && pwd)

echo "# $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores"
echo "## Terminal"
for benchmark in append pty longline memory plaintext; do
    "$bin/terminal_bench" "$benchmark"
done
# The same window as a process of its own under a private X server, beside cat.
if command -v Xvfb >/dev/null; then
    for benchmark in trickle flood typed memory; do
        "$bin/terminal_live" "$benchmark" 2>&1 | grep -v XDG_RUNTIME_DIR
    done
else
    echo "terminal_live: Xvfb not found, left out"
fi

if [ -f "$here/obj2bin.sh" ]; then
    bash "$here/obj2bin.sh" "$bin"
fi

echo "## File send"
"$bin/filesend_bench" send 8
"$bin/filesend_bench" echo 4

echo "## Sound"
"$bin/beep_bench" server
"$bin/beep_bench" none

echo "## Start-up"
if command -v xvfb-run >/dev/null; then
    # With no session bus, then inside one, as on a desktop.
    env -u DBUS_SESSION_BUS_ADDRESS xvfb-run -a "$bin/startup_bench" "$bin" 2>&1 | grep -v XDG_RUNTIME_DIR
    if command -v dbus-run-session >/dev/null; then
        dbus-run-session -- xvfb-run -a "$bin/startup_bench" "$bin" 2>&1 | grep -v -e XDG_RUNTIME_DIR -e dbus-daemon
    else
        echo "startup: dbus-run-session not found, the run inside a session bus left out"
    fi
else
    echo "startup: xvfb-run not found, left out"
fi
