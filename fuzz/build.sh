#!/bin/sh
# SPDX-License-Identifier: MIT
# fuzz/build.sh OUT
# Builds OUT/fuzz_hex, the Intel HEX fuzz target, with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) apart from the main build; kept when it is newer than its sources.
# Exits 77 when no clang with libFuzzer is installed (Debian packages clang and libclang-rt-dev).
set -eu
out=${1:?usage: fuzz/build.sh OUT}
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
cxx=${CXX_FUZZ:-$(command -v clang++-14 || command -v clang++ || true)}
if [ -z "$cxx" ]; then
    echo "fuzz/build.sh: no clang++ installed (Debian package clang)" >&2
    exit 77
fi
target=$out/fuzz_hex
sources="$here/fuzz_hex.cpp"
for unit in SparseImage HexParser LineParser PieceDriver ParallelPlan Messages MemorySource; do
    sources="$sources $root/obj2bin/$unit.cpp"
done
headers="$(echo "$root"/obj2bin/*.h "$root"/obj2bin/contract/*.h) $here/build.sh"
if [ -x "$target" ] && [ -z "$(find $sources $headers -newer "$target")" ]; then
    exit 0
fi
mkdir -p "$out"
work=$(mktemp -d "$out/build.XXXXXX")
trap 'rm -rf "$work"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const char *, unsigned long) { return 0; }\n' >"$work/probe.cpp"
if ! "$cxx" -fsanitize=fuzzer "$work/probe.cpp" -o "$work/probe" 2>"$work/probe.log"; then
    echo "fuzz/build.sh: $cxx cannot link with libFuzzer (Debian package libclang-rt-dev):" >&2
    cat "$work/probe.log" >&2
    exit 77
fi
flags="-std=c++20 -O2 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined"
# The units at once: the sanitized build is the longest part of a replay.
pids=
for source in $sources; do
    # shellcheck disable=SC2086
    "$cxx" $flags -I "$root/obj2bin" -I "$root/obj2bin/contract" -c "$source" -o "$work/$(basename "$source" .cpp).o" &
    pids="$pids $!"
done
for pid in $pids; do
    wait "$pid"
done
# shellcheck disable=SC2086
"$cxx" $flags "$work"/*.o -o "$work/fuzz_hex"
mv "$work/fuzz_hex" "$target"
