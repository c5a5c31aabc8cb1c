#!/usr/bin/env bash
# Builds the fuzz targets as libFuzzer programs (clang, ASan and UBSan) and
# runs each for SECONDS (default 60) from its seed corpus. New inputs go to
# build-fuzz/corpus/NAME, not into the repository; a crash leaves its input
# in build-fuzz/crashes/ and makes the script fail. Half the processors run
# targets at the same time.
#
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
# Absolute paths: some targets work in a temporary folder of their own.
root=$PWD
seconds=${1:-60}
shift || true
jobs=$(nproc)

cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DQAVO_FUZZ=ON -DQAVO_BUILD_BENCH=OFF >/dev/null
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
    for file in fuzz/corpus/*/; do targets+=("$(basename "$file")"); done
fi
cmake --build build-fuzz -j "$jobs" --target "${targets[@]/#/fuzz_}"

mkdir -p "$root/build-fuzz/crashes"

# One target's run; its log is build-fuzz/NAME.log.
fuzz_one() {
    local target=$1
    local work=$root/build-fuzz/corpus/$target
    mkdir -p "$work"
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$root/build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
        -artifact_prefix="$root/build-fuzz/crashes/$target-" -print_final_stats=1 \
        "$work" "$root/fuzz/corpus/$target" >"$root/build-fuzz/$target.log" 2>&1
}

# Half the processors run targets at once (every target is one process).
parallel=$(( jobs / 2 > 0 ? jobs / 2 : 1 ))
declare -A pids
running=0
for target in "${targets[@]}"; do
    if [ "$running" -ge "$parallel" ]; then
        wait -n || true
        running=$((running - 1))
    fi
    echo "== $target: $seconds s"
    fuzz_one "$target" &
    pids[$target]=$!
    running=$((running + 1))
done

status=0
for target in "${targets[@]}"; do
    rc=0
    wait "${pids[$target]}" || rc=$?
    log=$root/build-fuzz/$target.log
    echo "== $target"
    grep -E "stat::number_of_executed_units|==[0-9]+==ERROR|SUMMARY|Test unit written" "$log" || true
    if [ "$rc" -ne 0 ]; then
        echo "$target: failed (exit $rc), see $log"
        tail -n 40 "$log"
        status=1
    fi
done
exit "$status"
