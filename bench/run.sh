#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs both, side by side in one run each.
# bench/run.sh [MIB]   (default 16: 8 Mi symbols forward, 16 Mi symbols inverse)
set -euo pipefail
cd "$(dirname "$0")/.."
mib=${1:-16}
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBWT16_BENCH=ON -DBWT16_TESTS=OFF > /dev/null
cmake --build build-bench -j "$(nproc)" > /dev/null
text=build-bench/text.utf16
[ -s "$text" ] || bench/make_text.sh "$text" $((mib * 2 + 8))
echo "forward, $mib MiB inputs"
build-bench/bench/bench_forward build-bench/bwt16/bwt16 "$text" "$mib" --quicksort-timeout 60
echo
echo "forward, 4 MiB repetitive inputs"
build-bench/bench/bench_forward build-bench/bwt16/bwt16 "$text" 4 zeros pair near_periodic --quicksort-timeout 30
echo
echo "inverse, $((mib * 2)) MiB inputs"
build-bench/bench/bench_inverse build-bench/unbwt16/unbwt16 "$text" $((mib * 2))
