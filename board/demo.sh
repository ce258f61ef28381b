#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Starts the simulated board at 9600 baud and mcs52 with COM1 on it; the board stops with mcs52.
# Usage: board/demo.sh BIN_DIR   (the build's bin directory, where mcs52 is)
set -euo pipefail

if [[ $# -ne 1 ]]; then
    echo "usage: $0 BIN_DIR" >&2
    exit 2
fi
bin_dir=$1
board_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [[ ! -x "$bin_dir/mcs52" ]]; then
    echo "$0: no mcs52 in $bin_dir; build first" >&2
    exit 2
fi

# The firmware is built beside the build's bin directory, as the build itself does.
export MCS52_BOARD_BUILD=${MCS52_BOARD_BUILD:-$bin_dir/../board}

# The launcher's stdin is this coprocess pipe: if this script dies, the board stops too.
coproc BOARD { exec "$board_dir/launch" --baud 9600; }
board_pid=$BOARD_PID
trap 'kill "$board_pid" 2>/dev/null || true; wait "$board_pid" 2>/dev/null || true' EXIT

if ! read -r device <&"${BOARD[0]}"; then
    echo "$0: the board did not start" >&2
    exit 1
fi
echo "Board on $device (COM1). Click Terminal in mcs52 to talk to it."
status=0
MCS52_COM1=$device "$bin_dir/mcs52" || status=$?
exit "$status"
