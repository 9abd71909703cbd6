#!/usr/bin/env bash
# Installs what is missing (test tools included), builds and runs the whole test suite, then runs it again built
# with AddressSanitizer and UndefinedBehaviorSanitizer, then fuzzes the file readers for a short while.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --tests

jobs=$(nproc)

echo "=== Pass 1: build and test"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMYH_BUILD_TESTS=ON -DMYH_BUILD_BENCH=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 600

echo "=== Pass 2: AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMYH_SANITIZE=ON -DMYH_BUILD_TESTS=ON
cmake --build build-asan -j"$jobs"
# No strict_string_checks: libxkbcommon-x11 hands strndup buffers without a final NUL, which is legal.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 900

echo "=== Pass 3: a short fuzzing run (scripts/fuzz.sh for a long one); a crash fails the suite"
scripts/fuzz.sh 20
