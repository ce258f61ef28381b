#!/bin/sh
# SPDX-License-Identifier: MIT
# fuzz/run.sh SECONDS [libFuzzer options...]
# Builds the Intel HEX fuzz target with clang (fuzz/build.sh: libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# apart from the main build, and runs it for SECONDS, seeded from fuzz/corpus. New inputs gather in build-fuzz/corpus.
# FUZZ_JOBS=N runs N processes at once (libFuzzer's fork mode).
set -eu
seconds=${1:-60}
[ $# -gt 0 ] && shift
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out=${FUZZ_BUILD_DIR:-$root/build-fuzz}
sh "$here/build.sh" "$out"
mkdir -p "$out/corpus"
cd "$out"
jobs=${FUZZ_JOBS:-1}
[ "$jobs" -gt 1 ] && set -- -fork="$jobs" "$@"
exec ./fuzz_hex -max_total_time="$seconds" -print_final_stats=1 -max_len=8192 -dict="$here/hex.dict" \
    -artifact_prefix="$out/" "$@" "$out/corpus" "$here/corpus"
