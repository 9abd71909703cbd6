#!/usr/bin/env bash
# Installs what is missing (test tools included), builds and runs the whole test suite, then runs it again built
# with AddressSanitizer and UndefinedBehaviorSanitizer, then fuzzes the file readers for a short while.
# Every pass runs even when an earlier one failed; the end names each pass's outcome, and the script fails when any
# pass did.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --tests || exit 1

jobs=$(nproc)
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
started=$SECONDS
names=()
outcomes=()
failures=()

# Runs one pass (a function) with its output shown and kept; notes how it ended and its closing lines.
run_pass() {  # title function
    local title=$1 rc start=$SECONDS log="$logs/pass-${#names[@]}.log"
    echo "=== $title"
    # set -e inside: a pass stops at its first failing step, the next pass still runs.
    (set -e; "$2") 2>&1 | tee "$log"
    rc=${PIPESTATUS[0]}
    local summary
    # ctest's closing line, or the fuzzing's per-target lines.
    summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
    [[ -z "$summary" ]] && summary=$(sed -n '/^=== Fuzzing summary/,$p' "$log" | tail -n +2 | paste -sd ';' -)
    [[ -z "$summary" ]] && summary="no test ran (see the output above)"
    names+=("$title")
    outcomes+=("$( ((rc == 0)) && echo ok || echo "FAILED (exit $rc)"), $((SECONDS - start)) s: $summary")
    # ctest's list of the tests that failed, repeated at the end.
    failures+=("$(sed -n '/^The following tests FAILED:/,/^Errors while running CTest/p' "$log")")
}

pass1() {
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMYH_BUILD_TESTS=ON -DMYH_BUILD_BENCH=ON
    cmake --build build -j"$jobs"
    ctest --test-dir build --output-on-failure -j"$jobs" --timeout 600
}

pass2() {
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMYH_SANITIZE=ON -DMYH_BUILD_TESTS=ON
    cmake --build build-asan -j"$jobs"
    # No strict_string_checks: libxkbcommon-x11 hands strndup buffers without a final NUL, which is legal.
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
    export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 900
}

pass3() {
    scripts/fuzz.sh 20
}

run_pass "Pass 1: build and test" pass1
run_pass "Pass 2: AddressSanitizer + UndefinedBehaviorSanitizer" pass2
run_pass "Pass 3: a short fuzzing run (scripts/fuzz.sh for a long one); a crash fails the suite" pass3

echo "=== Summary ($((SECONDS - started)) s)"
failed=0
for i in "${!names[@]}"; do
    echo "${names[i]%%:*}: ${outcomes[i]}"
    [[ "${outcomes[i]}" == ok,* ]] || failed=1
    [[ -n "${failures[i]}" ]] && printf '%s\n' "${failures[i]}"
done
exit "$failed"
