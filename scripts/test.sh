#!/usr/bin/env bash
# Sets up everything and runs every test: the unit, integration and browser
# tests under CTest, the unit tests and fuzz corpora of a clang build, then the
# unit tests and fuzz corpora once more under AddressSanitizer and
# UndefinedBehaviorSanitizer, and a short libFuzzer run of every fuzz target.
# Exits non-zero on any failure or sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/setup.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# The same program built with clang, whose unit tests run as well.
cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DQAVO_BUILD_BENCH=OFF >/dev/null
cmake --build build-clang -j "$jobs" --target qavo unit_tests fuzz_targets
ctest --test-dir build-clang --output-on-failure -j "$jobs" -L "unit|fuzz"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQAVO_SANITIZE=ON -DQAVO_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs" --target unit_tests fuzz_targets
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" -L "unit|fuzz"

# Every fuzz target for a few seconds as a real libFuzzer run (clang, ASan
# and UBSan) from its seed corpus; a crash, leak or sanitizer report fails
# the run.
bash scripts/fuzz.sh 4
