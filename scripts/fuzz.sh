#!/usr/bin/env bash
# Builds the libFuzzer target over conversion, check and layout and runs it
# for the given number of seconds. A crash or a broken invariant fails.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
mkdir -p build/fuzz/corpus
build/fuzz/tests/fuzz/fuzz_seal -max_total_time="$seconds" -max_len=256 -print_final_stats=1 \
    build/fuzz/corpus tests/fuzz/seeds 2>&1 | tail -n 15
