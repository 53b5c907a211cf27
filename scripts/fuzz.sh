#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for its share of the given
# number of seconds (default 60 in all). A crash, undefined behaviour or a
# broken invariant fails the run, and the whole log of that target is shown;
# every log stays in build/fuzz/logs.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
targets=(fuzz_seal fuzz_name_list fuzz_output_pattern fuzz_command_line fuzz_ofd_package fuzz_ses_der fuzz_ofd_view)
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]}"
share=$(( seconds / ${#targets[@]} ))
[ "$share" -ge 1 ] || share=1
mkdir -p build/fuzz/logs
failed=0
for target in "${targets[@]}"; do
    corpus=build/fuzz/corpus/$target
    seeds=tests/fuzz/seeds/$target
    mkdir -p "$corpus"
    log=build/fuzz/logs/$target.log
    args=("$corpus")
    # The renderer's target keeps Qt's GUI application to the end, and what
    # fontconfig allocated for Qt's font lookups is then still held at exit;
    # the renderer's own leaks are for the dev build's tests to find.
    leaks=1
    [ "$target" = fuzz_ofd_view ] && leaks=0
    [ -d "$seeds" ] && args+=("$seeds")
    if ASAN_OPTIONS=detect_leaks=$leaks build/fuzz/tests/fuzz/"$target" -max_total_time="$share" -max_len=4096 -print_final_stats=1 \
            -artifact_prefix="build/fuzz/logs/$target-" "${args[@]}" >"$log" 2>&1; then
        echo "$target: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs, no fault"
    else
        echo "$target: FAILED; its whole log ($log):"
        cat "$log"
        failed=1
    fi
done
exit $failed
