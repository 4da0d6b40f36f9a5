#!/bin/sh
# reliability.sh - the checks that go beyond the normal test run, and a
# short summary of them:
#   - each fuzz target (preset "fuzz": libFuzzer, ASan, UBSan) for
#     FUZZ_SECONDS seconds (default 40) from the committed corpus: any
#     crash, hang, leak or sanitizer report fails, and the input is kept in
#     build/fuzz/artifacts/;
#   - every test under AddressSanitizer and UBSan (workflow "asan");
#   - the memcheck runs and the storms of the native build, again, for
#     their figures (NATIVE_DIR names a native build tree to use as it is,
#     instead of building build/native).
# Exits nonzero if any of them failed. CI runs it after scripts/test.sh.
set -u
cd "$(dirname "$0")/.."
sh scripts/setup-debian.sh || exit 1

seconds=${FUZZ_SECONDS:-40}
logs=build/reliability
mkdir -p "$logs"
passed=0
failed=0
summary=""
say() { summary="$summary$1
"; }

# ---- the native build: memcheck and storm figures ----------------------------
native=${NATIVE_DIR:-build/native}
if { [ -n "${NATIVE_DIR:-}" ] ||
    { cmake --preset native >"$logs/native.log" 2>&1 && cmake --build --preset native >>"$logs/native.log" 2>&1; }; } &&
    ctest --test-dir "$native" -R 'Memcheck|Storm' -V >"$logs/figures.log" 2>&1; then
    passed=$((passed + 1))
else
    failed=$((failed + 1))
    echo "The memcheck or storm tests failed; see $logs/native.log and $logs/figures.log."
fi
memcheck=$(grep -o '\[ MEMCHECK \] .*' "$logs/figures.log" | sed 's/^\[ MEMCHECK \] //')
storms=$(grep -o '\[  STORM   \] .*' "$logs/figures.log" | sed 's/^\[  STORM   \] //')

# ---- every test under the sanitizers ----------------------------------------
if cmake --workflow --preset asan >"$logs/asan.log" 2>&1; then
    passed=$((passed + 1))
    asan="passed: $(grep -o '[0-9]*% tests passed.*' "$logs/asan.log" | tail -1)"
else
    failed=$((failed + 1))
    asan="FAILED (see $logs/asan.log)"
    grep -E 'tests failed|\*\*\*Failed|Failed  ' "$logs/asan.log" | tail -20
fi

# ---- the fuzz targets ---------------------------------------------------------
if cmake --workflow --preset fuzz >"$logs/fuzz-build.log" 2>&1; then
    rm -rf build/fuzz/artifacts
    mkdir -p build/fuzz/artifacts
    for target in res dib cmdline pe verdict; do
        corpus=build/fuzz/corpus-$target
        rm -rf "$corpus"
        mkdir -p "$corpus"
        cp "fuzz/corpus/$target"/* "$corpus"/
        [ -d "fuzz/regressions/$target" ] && cp "fuzz/regressions/$target"/* "$corpus"/
        [ "$target" = res ] && cp "$native/zantbug.res" "$corpus/zantbug-built.res" 2>/dev/null
        "./build/fuzz/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -print_final_stats=1 "-artifact_prefix=build/fuzz/artifacts/$target-" "$corpus" \
            >"$logs/fuzz-$target.log" 2>&1 &
        eval "pid_$target=$!"
    done
    for target in res dib cmdline pe verdict; do
        eval "wait \$pid_$target"
        status=$?
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/fuzz-$target.log")
        if [ "$status" -eq 0 ]; then
            passed=$((passed + 1))
            say "  fuzz $target: ${runs:-?} executions in ${seconds} s, no crash, hang, leak or sanitizer report"
        else
            failed=$((failed + 1))
            say "  fuzz $target: FAILED after ${runs:-?} executions (see $logs/fuzz-$target.log)"
            grep -E 'ERROR|SUMMARY|check failed|Test unit written' "$logs/fuzz-$target.log" | head -10
        fi
    done
else
    failed=$((failed + 1))
    say "  fuzz: the targets did not build (see $logs/fuzz-build.log)"
fi

echo
echo "Reliability summary"
printf '%s' "$summary"
echo "  sanitizers (ASan + UBSan, every test): $asan"
echo "$memcheck" | sed 's/^/  memcheck, /'
echo "$storms" | sed 's/^/  storm, /'
echo "reliability: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
