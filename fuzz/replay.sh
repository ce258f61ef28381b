#!/bin/sh
# SPDX-License-Identifier: MIT
# fuzz/replay.sh
# Runs the fuzz target once on each seed of fuzz/corpus, without fuzzing: the parser and the reference
# reading must agree on all of them. Builds the target first (fuzz/build.sh) into FUZZ_BUILD_DIR
# (default build-fuzz); exits 77 when clang is missing, which ctest reports as skipped.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=${FUZZ_BUILD_DIR:-$(dirname "$here")/build-fuzz}
status=0
sh "$here/build.sh" "$out" || status=$?
[ "$status" -eq 0 ] || exit "$status"
# libFuzzer's own status for a failure would be 77 too: a failing seed must not read as a skip.
exec "$out/fuzz_hex" -error_exitcode=1 -timeout_exitcode=1 "$here"/corpus/*
