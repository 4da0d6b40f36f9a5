#!/bin/sh
# check_bench.sh - what zantbug-check costs over the program it checks:
# build ZantBug, zantbug-check and check_bench, then on one Xvfb time
# interleaved runs of ZantBug to its first complete paint and close, and of
# `zantbug-check -- ZantBug`, and print the medians, the overhead (target
# under 20%) and the tool's peak resident memory (target under 40 MB).
# BENCH_RUNS sets the number of runs (default 41), BENCH_BUILD_DIR the
# build tree (default build/native, the tests' one).
set -e
cd "$(dirname "$0")/.."
b=${BENCH_BUILD_DIR:-build/native}
cmake -S . -B "$b" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$b" -j 8 --target ZantBug zantbug-check check_bench
"$b/bench/check_bench" --runs "${BENCH_RUNS:-41}" "$b/ZantBug" "$b/zantbug-check"
