#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs them, side by side in one run each.
# bench/run.sh [MIB]   (default 16: 8 Mi symbols forward, 16 Mi symbols inverse)
# bench/run.sh scale   the time a symbol from 1 MiB to the format's limit (long)
# bench/run.sh race    the forward against libsais16 on one core: text, audio,
#                      random, mixed at 16, 64, 256 MiB and mixed at the
#                      format's limit (about 20 minutes; 11 GiB at the limit)
# bench/run.sh families   peak memory on the inputs whose reduced problems
#                      sort in place, 16 and 64 MiB, and 256 MiB (long)
# libsais16 joins as a peer when ../shared/peers/libsais16 (or $LIBSAIS16_DIR)
# holds its sources.
set -euo pipefail
cd "$(dirname "$0")/.."
peer=${LIBSAIS16_DIR:-$(pwd)/../shared/peers/libsais16}
[ -f "$peer/libsais16.c" ] || peer=""
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBWT16_BENCH=ON -DBWT16_TESTS=OFF \
      -DBWT16_LIBSAIS16_DIR="$peer" > /dev/null
cmake --build build-bench -j "$(nproc)" > /dev/null
text=build-bench/text.utf16
[ -s "$text" ] || bench/make_text.sh "$text" 72
b=build-bench/bench
if [ "${1:-}" = families ]; then
  # Peak memory where the reduced problems sort in place: at most 6n + 4 MiB.
  fam="interleaved stereo low_high distinct_pairs deep copied_third random text audio"
  for mib in 16 64; do
    echo "forward, families, $mib MiB"
    $b/bench_forward build-bench/bwt16/bwt16 "$text" "$mib" $fam
    echo
  done
  echo "forward, 256 MiB"
  $b/bench_forward build-bench/bwt16/bwt16 "$text" 256 random deep text
  exit
fi
if [ "${1:-}" = race ]; then
  # One core (RACE_CPU, default 0), both on the same huge-page tables.
  race="taskset -c ${RACE_CPU:-0} $b/bench_race $text"
  $race 16 --runs 5 text audio random mixed
  $race 64 --runs 3 text audio random mixed
  $race 256 --runs 3 text audio random mixed
  $race limit --runs 1 mixed
  exit
fi
if [ "${1:-}" = scale ]; then
  $b/bench_scale build-bench/bwt16/bwt16 build-bench/unbwt16/unbwt16 "$text" 1 16 32 128 512 2048
  exit
fi
mib=${1:-16}
echo "forward, $mib MiB inputs"
$b/bench_forward build-bench/bwt16/bwt16 "$text" "$mib" zeros pair near_periodic random text audio mixed --quicksort-timeout 60
echo
echo "forward, 4 MiB repetitive inputs"
$b/bench_forward build-bench/bwt16/bwt16 "$text" 4 zeros pair near_periodic --quicksort-timeout 30
echo
echo "forward, 16 and 64 MiB: text and audio against libsais16"
$b/bench_forward build-bench/bwt16/bwt16 "$text" 16 text audio
$b/bench_forward build-bench/bwt16/bwt16 "$text" 64 text audio
echo
echo "forward against libsais16 on the same huge-page tables, alternating, one core (core 0; set RACE_CPU)"
taskset -c "${RACE_CPU:-0}" $b/bench_race "$text" 16 --runs 5 text audio random mixed
taskset -c "${RACE_CPU:-0}" $b/bench_race "$text" 64 --runs 3 text audio random mixed
echo
echo "forward, adversarial roots against random input of the same size (4 and 32 MiB)"
$b/bench_forward build-bench/bwt16/bwt16 "$text" 4 adversary random
$b/bench_forward build-bench/bwt16/bwt16 "$text" 32 adversary random
echo
echo "inverse, $((mib * 2)) MiB and 64 MiB inputs"
$b/bench_inverse build-bench/unbwt16/unbwt16 "$text" $((mib * 2)) random text
$b/bench_inverse build-bench/unbwt16/unbwt16 "$text" 64 random text mixed --threads 4
echo
echo "inverse, crafted start rows against random input: 32 and 128 Mi symbols, on 4 cores and on one"
for cores in 0-3 0; do
  for mib in 64 256; do
    taskset -c $cores $b/bench_inverse build-bench/unbwt16/unbwt16 "$text" $mib random crafted --no-simple --no-peer
  done
done
