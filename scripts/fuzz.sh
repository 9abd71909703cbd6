#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number of seconds (default 600), one after the
# other. Prints the executions and findings of each; exits non-zero when any target found a crash, a leak or a
# time-out. The inputs found so far are kept in build-fuzz/corpus/<target> (seeded from tests/fuzz/corpus/<target>)
# and carry over to the next run; findings go to build-fuzz/findings/<target>/.
#   scripts/fuzz.sh [seconds-per-target]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-600}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || ((seconds < 1)); then
    echo "usage: $0 [seconds-per-target]" >&2
    exit 2
fi
targets=(fuzz_inifile fuzz_registry fuzz_serverlist fuzz_datetime)
build=build-fuzz

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMYH_BUILD_FUZZ=ON -DMYH_BUILD_TESTS=OFF -DMYH_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target "${targets[@]}" -j"$(nproc)"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The readers' own zone and formats must not depend on the machine's.
export LC_ALL=C.UTF-8 TZ=UTC0

failed=0
summary=()
for target in "${targets[@]}"; do
    corpus="$build/corpus/$target"
    findings="$build/findings/$target"
    log="$build/findings/$target.log"
    mkdir -p "$corpus" "$findings"
    rm -f "$findings"/*  # findings of an earlier run are in its log, and in the tests made from them
    echo "=== $target: ${seconds}s"
    status=0
    # -error_exitcode/-timeout_exitcode keep the real outcome; the log keeps the details.
    "$build/tests/fuzz/$target" "$corpus" "tests/fuzz/corpus/$target" \
        -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$findings/" >"$log" 2>&1 || status=$?
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    count=$(find "$findings" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
        -o -name 'oom-*' \) | wc -l)
    inputs=$(find "$corpus" -maxdepth 1 -type f | wc -l)
    line="$target: ${executions:-?} executions (${speed:-?}/s), corpus $inputs inputs, findings $count, exit $status"
    echo "$line"
    summary+=("$line")
    if ((status != 0 || count > 0)); then
        failed=1
        grep -m1 -A30 -E "ERROR: |FUZZ_CHECK|runtime error|deadly signal" "$log" || tail -30 "$log"
        find "$findings" -maxdepth 1 -type f | sed 's/^/    finding: /'
    fi
done

echo "=== Fuzzing summary (${seconds}s per target)"
printf '%s\n' "${summary[@]}"
exit "$failed"
