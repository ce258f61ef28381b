#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The line's figures of two builds side by side: each round runs the trickle, the flood, a typed line
# during a flood and a file send on one build, then on the other, the first build taking turns so
# that neither always runs first; the table gives each figure's median over the rounds.
# Usage: bench/side_by_side.sh BASE_BIN NEW_BIN [ROUNDS]
set -euo pipefail
base=${1:?usage: bench/side_by_side.sh BASE_BIN NEW_BIN [ROUNDS]}
new=${2:?usage: bench/side_by_side.sh BASE_BIN NEW_BIN [ROUNDS]}
rounds=${3:-5}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export MCS52_TRICKLE_SECONDS=${MCS52_TRICKLE_SECONDS:-8} MCS52_TRICKLE_ROUNDS=1

# One round of one build: a line "figure value" for each figure.
measure() {
    local bin=$1
    "$bin/terminal_live" trickle 2>/dev/null | awk '
        /^trickle/ { n[$1]++; held = /held 10,000/ ? " held" : "";
                     match($0, /mcs52 [0-9.]+%/); print $1 held " %core", substr($0, RSTART + 6, RLENGTH - 7) }'
    "$bin/terminal_live" flood 2>/dev/null | awk '/^flood/ { match($0, /mcs52 [0-9.]+ MB/); print "flood MB/s", substr($0, RSTART + 6, RLENGTH - 9) }'
    "$bin/terminal_live" typed 2>/dev/null | awk '/^typed/ {
        match($0, /median [0-9.]+ ms/); print "typed-in-flood ms", substr($0, RSTART + 7, RLENGTH - 10)
        match($0, /, [0-9.]+ ms idle/); print "typed-idle ms", substr($0, RSTART + 2, RLENGTH - 10) }'
    "$bin/filesend_bench" send 8 2>/dev/null | awk '/^send .*ratio/ { match($0, /\([0-9.]+ ms/); print "send-8MiB ms", substr($0, RSTART + 1, RLENGTH - 4) }'
}

for ((round = 1; round <= rounds; ++round)); do
    if ((round % 2)); then
        measure "$base" >> "$out/base"
        measure "$new" >> "$out/new"
    else
        measure "$new" >> "$out/new"
        measure "$base" >> "$out/base"
    fi
done

median() { # figure file
    grep -F "$1 " "$2" | awk '{ print $NF }' | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
echo "# $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); medians of $rounds rounds in turns"
printf '%-28s %10s %10s\n' figure base new
awk '{ $NF = ""; print }' "$out/new" | awk '!seen[$0]++' | while read -r figure; do
    printf '%-28s %10s %10s\n' "$figure" "$(median "$figure" "$out/base")" "$(median "$figure" "$out/new")"
done
