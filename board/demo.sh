#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Starts the simulated board at 9600 baud and mcs52 with COM1 on it, in the folder of the sample file
# to download, and says what to click and what the board will answer; the board stops with mcs52.
# Usage: board/demo.sh BIN_DIR   (the build's bin directory, where mcs52 is)
set -euo pipefail

baud=9600
sample_name=SINE.HEX

if [[ $# -ne 1 ]]; then
    echo "usage: $0 BIN_DIR" >&2
    exit 2
fi
board_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [[ ! -x "$1/mcs52" ]]; then
    echo "$0: no mcs52 in $1; build first" >&2
    exit 2
fi
bin_dir=$(cd "$1" && pwd)

# The firmware and the sample file are built beside the build's bin directory, as the build itself does.
export MCS52_BOARD_BUILD=${MCS52_BOARD_BUILD:-$bin_dir/../board}
demo_dir=${MCS52_DEMO_DIR:-$bin_dir/../demo}
if [[ ! -r "$demo_dir/$sample_name" ]]; then
    echo "$0: no $sample_name in $demo_dir; build first (make demo builds it)" >&2
    exit 2
fi
demo_dir=$(cd "$demo_dir" && pwd)
sample=$demo_dir/$sample_name

# The board's answer to the file: the count of its data bytes and their 16-bit sum, as its loader counts.
answer=$(python3 - "$sample" <<'PY'
import sys
count = total = 0
with open(sys.argv[1]) as hex_file:
    for line in hex_file:
        line = line.strip()
        if line.startswith(":") and line[7:9] == "00":
            data = bytes.fromhex(line[9:-2])
            count += len(data)
            total += sum(data)
print(f"OK {count} {total & 0xFFFF:04X}")
PY
)
seconds=$(( ($(stat -c %s "$sample") * 10 + baud - 1) / baud ))

# The launcher's stdin is this coprocess pipe: if this script dies, the board stops too.
coproc BOARD { exec "$board_dir/launch" --baud "$baud"; }
board_pid=$BOARD_PID
trap 'kill "$board_pid" 2>/dev/null || true; wait "$board_pid" 2>/dev/null || true' EXIT

if ! read -r device <&"${BOARD[0]}"; then
    echo "$0: the board did not start" >&2
    exit 1
fi
cat <<TEXT
The simulated board is on $device, which mcs52 takes as COM1, at $baud baud.
mcs52 starts in $demo_dir, so its file list shows the sample file there.
  1. Click Terminal: the board greets you and shows its prompt "> ".
  2. Click Download, click $sample_name in the file list ($sample), then click Download in the frame.
  3. In about $seconds s the file has gone, and the board answers: $answer
Closing mcs52 stops the board.
TEXT
status=0
(cd "$demo_dir" && MCS52_COM1=$device exec "$bin_dir/mcs52") || status=$?
exit "$status"
