#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# obj2bin's start-up in each of its link modes (MCS52_OBJ2BIN_LINK), against starting /bin/true:
#   packaging/link-modes.sh [RUNS]
# Builds the program three times in a scratch directory, stripped as in the package, then converts a
# 64 KiB image RUNS times (default 300) with each, in turns with /bin/true; prints the medians.
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-300}
modes=(static static-runtime shared)
work=$(mktemp -d "${TMPDIR:-/tmp}/mcs52-link-modes.XXXXXX")
trap 'rm -rf "$work"' EXIT

for mode in "${modes[@]}"; do
    cmake -S "$src" -B "$work/$mode" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMCS52_OBJ2BIN_LINK="$mode" \
        > "$work/$mode.log" 2>&1 || { cat "$work/$mode.log"; exit 1; }
    cmake --build "$work/$mode" -j 8 --target obj2bin_tool obj2bin_genhex >> "$work/$mode.log" 2>&1 \
        || { cat "$work/$mode.log"; exit 1; }
    strip --remove-section=.comment --remove-section=.note -o "$work/obj2bin-$mode" "$work/$mode/bin/obj2bin"
done
"$work/shared/bin/obj2bin_genhex" $((64 << 10)) > "$work/small.hex"

# Wall time of one run in microseconds, without a process of its own for the clock.
elapsed_us() {
    local start=${EPOCHREALTIME/./}
    "$@" > /dev/null 2>&1
    echo $((${EPOCHREALTIME/./} - start))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

declare -A times
for _ in $(seq "$runs"); do
    times[true]+="$(elapsed_us /bin/true) "
    for mode in "${modes[@]}"; do
        times[$mode]+="$(elapsed_us "$work/obj2bin-$mode" -q "$work/small.hex" "$work/small.bin") "
    done
done

echo "obj2bin start-up, $(date -u '+%Y-%m-%d %H:%M UTC'), load $(cut -d' ' -f1-3 /proc/loadavg), median of $runs"
true_us=$(printf '%s\n' ${times[true]} | median)
echo "/bin/true: $true_us us"
for mode in "${modes[@]}"; do
    us=$(printf '%s\n' ${times[$mode]} | median)
    size=$(stat -c %s "$work/obj2bin-$mode")
    awk -v m="$mode" -v us="$us" -v t="$true_us" -v size="$size" 'BEGIN {
        r = us / t
        printf "%-15s %5d us, %8d bytes, obj2bin/true = %.2f; goal <= 2: %s\n", m, us, size, r, (r <= 2) ? "met" : "NOT met" }'
done
