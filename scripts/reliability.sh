#!/bin/sh
# reliability.sh - the checks that go beyond the normal test run, and a
# short summary of them:
#   - each fuzz target (preset "fuzz": libFuzzer, ASan, UBSan) for
#     FUZZ_SECONDS seconds (default 40) from the committed corpus: any
#     crash, hang, leak or sanitizer report fails, and the input is kept in
#     build/fuzz/artifacts/;
#   - every test under AddressSanitizer and UBSan (workflow "asan");
#   - run-exe, which is i386 only, under the same sanitizers: its own build
#     (build/i386-asan) runs the loader's tests and every PE image of the
#     fuzz corpus (the committed one and what the fuzz run added);
#   - the memcheck runs and the storms of the native build, again, for
#     their figures (NATIVE_DIR names a native build tree to use as it is,
#     instead of building build/native).
# Exits nonzero if any of them failed. CI runs it after scripts/test.sh.
set -u
cd "$(dirname "$0")/.."
sh scripts/setup-debian.sh ./scripts/reliability.sh || exit 1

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
    for target in res dib cmdline pe verdict tap; do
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
    for target in res dib cmdline pe verdict tap; do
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

# ---- run-exe under the sanitizers (i386) --------------------------------------
# The i386 toolchain file sets -m32 as the flags' initial value, which flags
# given on the command line would replace; CFLAGS, CXXFLAGS and LDFLAGS are
# added to it. The sanitizers' run-time needs the shared C library, so
# run-exe is not a static PIE here. The loader's tests are the native
# build's, pointed at this run-exe (all but the one that limits the address
# space, which the sanitizers' shadow memory does not fit in).
i386san=build/i386-asan
sanflags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
if CFLAGS="$sanflags" CXXFLAGS="$sanflags" LDFLAGS="-fsanitize=address,undefined" \
    cmake -S . -B "$i386san" -DCMAKE_TOOLCHAIN_FILE=cmake/i386-linux.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DZANTBUG_STATIC_RUN_EXE=OFF >"$logs/i386-asan.log" 2>&1 &&
    cmake --build "$i386san" --target run-exe -j 8 >>"$logs/i386-asan.log" 2>&1; then
    i386tests="FAILED (see $logs/i386-asan.log)"
    if ZANTBUG_RUN_EXE="$PWD/$i386san/run-exe" "$native/tests/loader/run_exe_test" \
        --gtest_filter='-*MoreMemoryThanThereIs*' >>"$logs/i386-asan.log" 2>&1; then
        passed=$((passed + 1))
        i386tests="passed: $(grep -o '[0-9]* tests\? from [0-9]* test suites\? ran' "$logs/i386-asan.log" | tail -1)"
    else
        failed=$((failed + 1))
        grep -E '^\[  FAILED|ERROR: AddressSanitizer|runtime error' "$logs/i386-asan.log" | head -10
    fi
    # Each image as run-exe reads it, headless: refused, or run to its end.
    # A sanitizer report fails, except a fault of the image's own code (the
    # fuzzer changes code too): a SEGV whose first frame is in no function
    # of run-exe's, the image being mapped from no file. An image that runs
    # on past 10 s does not fail either.
    images=0
    refused=0
    faulted=0
    reports=0
    for image in fuzz/corpus/pe/* fuzz/regressions/pe/* build/fuzz/corpus-pe/*; do
        [ -f "$image" ] || continue
        images=$((images + 1))
        W32_DRIVER=headless timeout 10 "$i386san/run-exe" "$image" >/dev/null 2>"$logs/i386-asan-image.log"
        [ $? -eq 126 ] && refused=$((refused + 1))
        if grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error' "$logs/i386-asan-image.log"; then
            if grep -q 'ERROR: AddressSanitizer: SEGV' "$logs/i386-asan-image.log" &&
                ! grep -qE '^ *#0 0x[0-9a-f]+ in ' "$logs/i386-asan-image.log"; then
                faulted=$((faulted + 1))
            else
                reports=$((reports + 1))
                echo "run-exe under the sanitizers: a report for $image:"
                head -20 "$logs/i386-asan-image.log"
            fi
        fi
    done
    counts="$images images ($refused refused, $faulted faulted in their own code)"
    if [ "$reports" -eq 0 ]; then
        passed=$((passed + 1))
        i386images="$counts, no sanitizer report"
    else
        failed=$((failed + 1))
        i386images="$counts, FAILED: $reports with a sanitizer report"
    fi
else
    failed=$((failed + 1))
    i386tests="did not build (see $logs/i386-asan.log)"
    i386images="not run"
fi

echo
echo "Reliability summary"
printf '%s' "$summary"
echo "  sanitizers (ASan + UBSan, every test): $asan"
echo "  run-exe under ASan + UBSan (i386): loader tests $i386tests; PE fuzz corpus: $i386images"
echo "$memcheck" | sed 's/^/  memcheck, /'
echo "$storms" | sed 's/^/  storm, /'
echo "reliability: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
