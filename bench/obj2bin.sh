#!/bin/bash
# SPDX-License-Identifier: MIT
# bench/obj2bin.sh BINDIR
# The converter against its floors and its peers, each ratio against a baseline measured in the same run, every
# time taken by obj2bin_spawntime (from posix_spawn to the wait4 that reaps the process, no shell in between;
# the ratio is the median of the ratios of interleaved pairs):
#  - 64 MiB and 256 MiB images from 16-byte records (an extended linear address record every 64 KiB, random
#    data): obj2bin against reading the hex once (cat HEX > /dev/null); the output compared with objcopy's
#    (-I ihex -O binary) by cmp; the peak memory against the image size;
#  - the 64 MiB image against objcopy itself; srec_cat and makebin reported;
#  - a 64 KiB image: obj2bin against starting /bin/true.
# BENCH_RUNS (default 9) pairs of each large conversion, BENCH_SMALL_RUNS (default 300) of the small one.
set -euo pipefail

bin=${1:?usage: bench/obj2bin.sh BINDIR}
obj2bin=$bin/obj2bin
genhex=$bin/obj2bin_genhex
timer=$bin/obj2bin_spawntime
runs=${BENCH_RUNS:-9}
small_runs=${BENCH_SMALL_RUNS:-300}
small_size=$((64 << 10))
memory_margin_kib=$((32 << 10)) # 32 MiB

for program in "$obj2bin" "$genhex" "$timer"; do
    [ -x "$program" ] || { echo "obj2bin bench: $program not built" >&2; exit 1; }
done

# Files in memory by default (BENCH_DIR chooses another place): the disk's write-back, shared with whatever
# else the machine writes, would otherwise time the disk more than the converters.
bench_dir=${BENCH_DIR:-/dev/shm}
[ -d "$bench_dir" ] && [ -w "$bench_dir" ] || bench_dir=${TMPDIR:-/tmp}
work=$(mktemp -d "$bench_dir/obj2bin-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

ms() { awk -v us="$1" 'BEGIN { printf "%.1f ms", us / 1000 }'; }
verdict() { awk -v r="$1" -v g="$2" 'BEGIN { print (r <= g) ? "met" : "NOT met" }'; }
have() { command -v "$1" >/dev/null 2>&1; }
# "MEDIAN_US BASELINE_MEDIAN_US RATIO" of RUNS pairs: timed RUNS COMMAND... -- BASELINE...
timed() { "$timer" "$@"; }

echo "obj2bin benchmark: $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(uname -r)," \
     "load $(cut -d' ' -f1-3 /proc/loadavg), files in $bench_dir ($(stat -f -c %T "$bench_dir")), times from" \
     "posix_spawn to wait4"

for mib in 64 256; do
    size=$((mib << 20))
    hex=$work/big.hex
    ours=(-q --max-size "${mib}M" "$hex" "$work/ours.bin")
    "$genhex" $size >"$hex"
    echo "workload: $(stat -c %s "$hex") bytes of hex for a $mib MiB image"
    # Warms the page cache, and leaves an output to replace, as each timed run replaces one.
    "$obj2bin" "${ours[@]}"
    if have objcopy; then
        objcopy -I ihex -O binary "$hex" "$work/objcopy.bin"
        cmp "$work/ours.bin" "$work/objcopy.bin"
        echo "$mib MiB image: obj2bin and objcopy outputs identical (cmp)"
    else
        echo "$mib MiB image: objcopy missing (Debian package binutils), outputs not compared"
    fi
    read -r us cat_us r < <(timed "$runs" "$obj2bin" "${ours[@]}" -- cat "$hex")
    echo "$mib MiB image: obj2bin/cat = $r (median of $runs interleaved pairs; medians obj2bin $(ms "$us")," \
         "cat HEX > /dev/null $(ms "$cat_us")); goal <= 1.5: $(verdict "$r" 1.5)"

    if [ -x /usr/bin/time ]; then
        peak_kib=$(/usr/bin/time -f '%M' "$obj2bin" "${ours[@]}" 2>&1 >/dev/null | tail -1)
        image_kib=$((size / 1024))
        # Decoded into the output mapped (on tmpfs), the image's pages are the file's, resident only while mapped.
        if [ "$peak_kib" -ge "$image_kib" ]; then
            above="$(((peak_kib - image_kib) / 1024)) MiB above the image"
        else
            above="$(((image_kib - peak_kib) / 1024)) MiB below the image, whose pages are the output file's"
        fi
        echo "$mib MiB image: peak memory $((peak_kib / 1024)) MiB resident, $above; goal <= image + 32 MiB:" \
             "$([ $((peak_kib - image_kib)) -le $memory_margin_kib ] && echo met || echo 'NOT met')"
    else
        echo "peak memory: /usr/bin/time missing (Debian package time)"
    fi

    [ "$mib" -eq 64 ] || continue
    if have objcopy; then
        read -r us objcopy_us r < <(timed "$runs" "$obj2bin" "${ours[@]}" -- \
            objcopy -I ihex -O binary "$hex" "$work/objcopy.bin")
        echo "64 MiB image: obj2bin/objcopy = $r (median of $runs interleaved pairs; medians obj2bin $(ms "$us")," \
             "objcopy $(ms "$objcopy_us")); goal <= 0.12: $(verdict "$r" 0.12)"
    fi
    if have srec_cat; then
        read -r us srec_us r < <(timed 1 "$obj2bin" "${ours[@]}" -- \
            srec_cat "$hex" -Intel -o "$work/srec.bin" -Binary)
        cmp "$work/ours.bin" "$work/srec.bin"
        echo "64 MiB image: srec_cat $(ms "$srec_us") (output identical), obj2bin/srec_cat = $r"
    else
        echo "srec_cat missing (Debian package srecord)"
    fi
    if have makebin; then
        read -r us makebin_us r < <(timed 1 "$obj2bin" "${ours[@]}" -- \
            makebin -s $size "$hex" "$work/makebin.bin")
        cmp "$work/ours.bin" "$work/makebin.bin"
        echo "64 MiB image: makebin $(ms "$makebin_us") (output identical), obj2bin/makebin = $r"
    else
        echo "makebin missing (Debian package sdcc)"
    fi
done
rm -f "$work"/*.bin "$work/big.hex"

"$genhex" $small_size >"$work/small.hex"
small=(-q "$work/small.hex" "$work/small.bin")
"$obj2bin" "${small[@]}"
read -r us true_us r < <(timed "$small_runs" "$obj2bin" "${small[@]}" -- /bin/true)
echo "64 KiB image ($(stat -c %s "$work/small.hex") bytes of hex): obj2bin/true = $r (median of $small_runs" \
     "interleaved pairs, posix_spawn to wait4; medians obj2bin $(ms "$us"), /bin/true $(ms "$true_us"));" \
     "goal <= 1.5: $(verdict "$r" 1.5)"
