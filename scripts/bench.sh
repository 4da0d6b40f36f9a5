#!/bin/sh
# bench.sh - build ZantBug and its benchmarks, run them all, and print the
# figures. The targets are what users feel:
#   start to first paint (X11) within 1.2x of a plain Xlib program
#   peak resident memory       within 1.2x of the same
#   run-exe ZantBug.exe        both within 1.2x of the Linux ZantBug
#   ZantBug.exe                at most 8 KiB
#   ZantBugTest, run-exe ZantBugTest.exe
#                              each within 1.5x of the headless ZantBug run
#                              to its first paint, exec to exit
#   ZantBugTest.exe            at most 24 KiB
#   zantbug-verdict, one core  at most 100 ms for a 3840 x 2160 desktop
#                              screenshot, 5 ms for a 234 x 111 client area
#   zantbug-verdict, as run    at most 1.5x the time and 1.5x the peak
#                              memory of decoding the same PNG alone, for a
#                              3840 x 2160 and a 7680 x 4320 desktop
# The paint path (BitBlt of a card beside memcpy of the same bytes, a whole
# PaintCards, LoadBitmapA) is printed as figures with no target.
# Absolute figures drift from run to run; the ratios are taken within one
# run. BENCH_RUNS sets the number of interleaved start-up runs (default 41),
# BENCH_BUILD_DIR the build tree (default build/native, the tests' one).
set -e
cd "$(dirname "$0")/.."
sh scripts/setup-debian.sh ./scripts/bench.sh
b=${BENCH_BUILD_DIR:-build/native}
cmake -S . -B "$b" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$b" -j 8 --target ZantBug paint_bench xlib_floor startup_bench zantbug_pe zantbug_i386 verdict_bench \
    ZantBugTest api_bench

echo
echo "== Paint path: Google Benchmark, median of 5 repetitions (figures, no target)"
"$b/bench/paint_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

echo
echo "== Start-up on X11 (private Xvfb, no window manager)"
"$b/bench/startup_bench" --runs "${BENCH_RUNS:-41}" "$b/ZantBug" "$b/bench/xlib_floor" \
    "$b/i386/run-exe" "$b/win32-pe/ZantBug.exe" "$b/i386/ZantBug"

echo
echo "== zantbug-verdict: Google Benchmark, median of 5 repetitions (in process on one thread; then as run)"
out="$b/bench/verdict_bench.json"
"$b/bench/verdict_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_out="$out" --benchmark_out_format=json
# target NAME WHAT MS: the median wall time of benchmark NAME against its
# target of MS milliseconds, read from Google Benchmark's JSON (one field a
# line; its CSV cannot hold benchmarks with different counters). A fixed
# iteration count in a benchmark's name ("/iterations:11") is not part of
# NAME.
target() {
    awk -v name="$1_median" -v what="$2" -v target="$3" '
        /"name":/ { this = $2; gsub(/[",]/, "", this); sub(/\/iterations:[0-9]+/, "", this) }
        this == name && /"real_time":/ { t = $2; sub(/,$/, "", t) }
        this == name && /"time_unit":/ {
            u = $2; gsub(/[",]/, "", u)
            ms = u == "ns" ? t / 1e6 : u == "us" ? t / 1e3 : u == "s" ? t * 1e3 : t + 0
            printf "  %s: %.1f ms (target at most %d ms): %s\n", what, ms, target, ms <= target ? "met" : "MISSED"
            found = 1
        }
        END { if (!found) printf "  %s: not measured\n", what }' "$out"
}
target BM_Verdict_Desktop3840x2160_Window150 "zantbug-verdict, 3840 x 2160 desktop, window at 150%" 100
target BM_Verdict_ClientArea234x111 "zantbug-verdict, 234 x 111 client area" 5
# ratio NAME WHAT: the process's time and peak memory against decoding the
# same PNG alone, the medians of benchmark NAME's counters; target 1.5x each.
ratio() {
    awk -v name="$1_median" -v what="$2" '
        /"name":/ { this = $2; gsub(/[",]/, "", this); sub(/\/iterations:[0-9]+/, "", this) }
        this == name && /"time_ratio":/ { t = $2; sub(/,$/, "", t) }
        this == name && /"memory_ratio":/ { m = $2; sub(/,$/, "", m) }
        END {
            if (t == "" || m == "") { printf "  %s: not measured\n", what; exit }
            printf "  %s: %.2fx the time, %.2fx the memory of decoding alone (target at most 1.5x each): %s\n",
                   what, t, m, t <= 1.5 && m <= 1.5 ? "met" : "MISSED"
        }' "$out"
}
ratio BM_Process_Desktop3840x2160_Window150_AgainstDecoding "zantbug-verdict, 3840 x 2160 desktop PNG"
ratio BM_Process_Desktop7680x4320_Window300_AgainstDecoding "zantbug-verdict, 7680 x 4320 desktop PNG"

echo
echo "== Size of the Windows executable"
exe="$b/win32-pe/ZantBug.exe"
bytes=$(stat -c %s "$exe")
if [ "$bytes" -le 8192 ]; then verdict=met; else verdict=MISSED; fi
echo "  $exe: $bytes bytes (target at most 8192): $verdict"

echo
echo "== The API self-check, exec to exit (headless)"
"$b/bench/api_bench" --runs "${BENCH_RUNS:-41}" "$b/ZantBug" "$b/ZantBugTest" "$b/i386/run-exe" "$b/win32-pe/ZantBugTest.exe"
exe="$b/win32-pe/ZantBugTest.exe"
bytes=$(stat -c %s "$exe")
if [ "$bytes" -le 24576 ]; then verdict=met; else verdict=MISSED; fi
echo "  $exe: $bytes bytes (target at most 24576): $verdict"
