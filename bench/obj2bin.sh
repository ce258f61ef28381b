#!/bin/bash
# SPDX-License-Identifier: MIT
# bench/obj2bin.sh BINDIR
# The converter against its peers, each ratio against a baseline measured in the same run:
#  - a 64 MiB image from 16-byte records (an extended linear address record every 64 KiB, random data):
#    obj2bin against objcopy -I ihex -O binary (outputs compared with cmp; the median of the ratios of
#    interleaved pairs); srec_cat and makebin reported;
#    obj2bin's peak memory against the image size;
#  - a 64 KiB image: obj2bin against starting /bin/true (median of many runs).
# BENCH_RUNS (default 9) runs of each large conversion, BENCH_SMALL_RUNS (default 300) of the small one.
set -euo pipefail

bin=${1:?usage: bench/obj2bin.sh BINDIR}
obj2bin=$bin/obj2bin
genhex=$bin/obj2bin_genhex
runs=${BENCH_RUNS:-9}
small_runs=${BENCH_SMALL_RUNS:-300}
image_size=$((64 << 20))
small_size=$((64 << 10))
memory_margin_kib=$((64 * 1000))   # 64 MB

for program in "$obj2bin" "$genhex"; do
    [ -x "$program" ] || { echo "obj2bin bench: $program not built" >&2; exit 1; }
done

# Files in memory by default (BENCH_DIR chooses another place): the disk's write-back, shared with whatever
# else the machine writes, would otherwise time the disk more than the converters.
bench_dir=${BENCH_DIR:-/dev/shm}
[ -d "$bench_dir" ] && [ -w "$bench_dir" ] || bench_dir=${TMPDIR:-/tmp}
work=$(mktemp -d "$bench_dir/obj2bin-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Wall time of one run of a command in microseconds, without a process of its own for the clock.
elapsed_us() {
    local start end
    start=${EPOCHREALTIME/./}
    "$@" >/dev/null 2>&1
    end=${EPOCHREALTIME/./}
    echo $((end - start))
}

median() {
    sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

ms() { awk -v us="$1" 'BEGIN { printf "%.1f ms", us / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
verdict() { awk -v r="$1" -v g="$2" 'BEGIN { print (r <= g) ? "met" : "NOT met" }'; }

echo "obj2bin benchmark: $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(uname -r)," \
     "load $(cut -d' ' -f1-3 /proc/loadavg), files in $bench_dir ($(stat -f -c %T "$bench_dir"))"
"$genhex" $image_size >"$work/big.hex"
"$genhex" $small_size >"$work/small.hex"
echo "workload: $(stat -c %s "$work/big.hex") bytes of hex for a $image_size-byte image;" \
     "$(stat -c %s "$work/small.hex") bytes for the $small_size-byte one"

have() { command -v "$1" >/dev/null 2>&1; }
ours=(-q --max-size 64M "$work/big.hex" "$work/ours.bin")
objcopy_cmd=(objcopy -I ihex -O binary "$work/big.hex" "$work/objcopy.bin")

# Warm the page cache, check the outputs, then alternate the two so that both see the same machine.
"$obj2bin" "${ours[@]}"
if have objcopy; then
    "${objcopy_cmd[@]}"
    cmp "$work/ours.bin" "$work/objcopy.bin"
    echo "outputs: obj2bin and objcopy identical (cmp)"
fi
ours_times=()
objcopy_times=()
for _ in $(seq "$runs"); do
    ours_times+=("$(elapsed_us "$obj2bin" "${ours[@]}")")
    have objcopy && objcopy_times+=("$(elapsed_us "${objcopy_cmd[@]}")")
done
ours_us=$(printf '%s\n' "${ours_times[@]}" | median)
if have objcopy; then
    objcopy_us=$(printf '%s\n' "${objcopy_times[@]}" | median)
    # The median of the ratios of the pairs, each pair run one right after the other.
    r=$(for i in "${!ours_times[@]}"; do ratio "${ours_times[$i]}" "${objcopy_times[$i]}"; echo; done \
        | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
    echo "64 MiB image: obj2bin/objcopy = $r (median of $runs interleaved pairs; medians obj2bin $(ms "$ours_us")," \
         "objcopy $(ms "$objcopy_us"), wall time); goal <= 0.12: $(verdict "$r" 0.12)"
else
    echo "64 MiB image: obj2bin $(ms "$ours_us"); objcopy missing (Debian package binutils), no ratio"
fi

if have srec_cat; then
    "$obj2bin" -q --max-size 64M "$work/big.hex" "$work/ours.bin"
    srec_us=$(elapsed_us srec_cat "$work/big.hex" -Intel -o "$work/srec.bin" -Binary)
    cmp "$work/ours.bin" "$work/srec.bin"
    echo "64 MiB image: srec_cat $(ms "$srec_us") (output identical), obj2bin/srec_cat = $(ratio "$ours_us" "$srec_us")"
else
    echo "srec_cat missing (Debian package srecord)"
fi
if have makebin; then
    makebin_us=$(elapsed_us makebin -s $image_size "$work/big.hex" "$work/makebin.bin")
    cmp "$work/ours.bin" "$work/makebin.bin"
    echo "64 MiB image: makebin $(ms "$makebin_us") (output identical), obj2bin/makebin = $(ratio "$ours_us" "$makebin_us")"
else
    echo "makebin missing (Debian package sdcc)"
fi

if [ -x /usr/bin/time ]; then
    peak_kib=$(/usr/bin/time -f '%M' "$obj2bin" "${ours[@]}" 2>&1 >/dev/null | tail -1)
    image_kib=$((image_size / 1024))
    echo "peak memory: $((peak_kib / 1024)) MiB resident for a $((image_kib / 1024)) MiB image," \
         "$(((peak_kib - image_kib) / 1024)) MiB above it; goal <= image + 64 MB:" \
         "$([ $((peak_kib - image_kib)) -le $memory_margin_kib ] && echo met || echo 'NOT met')"
else
    echo "peak memory: /usr/bin/time missing (Debian package time)"
fi

small=(-q "$work/small.hex" "$work/small.bin")
"$obj2bin" "${small[@]}"
small_times=()
true_times=()
for _ in $(seq "$small_runs"); do
    small_times+=("$(elapsed_us "$obj2bin" "${small[@]}")")
    true_times+=("$(elapsed_us /bin/true)")
done
small_us=$(printf '%s\n' "${small_times[@]}" | median)
true_us=$(printf '%s\n' "${true_times[@]}" | median)
r=$(ratio "$small_us" "$true_us")
echo "64 KiB image: obj2bin/true = $r (obj2bin $(ms "$small_us"), /bin/true $(ms "$true_us")," \
     "median of $small_runs); goal <= 1.5: $(verdict "$r" 1.5)"
