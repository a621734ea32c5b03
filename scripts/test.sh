#!/usr/bin/env bash
# Installs what is missing, builds zok and runs every test: the GoogleTest suite,
# the same suite under AddressSanitizer and UndefinedBehaviorSanitizer, the
# packaging test against an installed copy, and every fuzz target briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

JOBS=$(nproc)
FUZZ_SECONDS=${ZOK_FUZZ_SECONDS:-20}
export CTEST_OUTPUT_ON_FAILURE=1
log=$(mktemp /tmp/zoktest.XXXXXX)
trap 'rm -f "$log"' EXIT

echo "== release build and tests"
# Every part named: scripts/demo.sh shares this build directory and leaves the tests off in its cache.
cmake -S . -B build -DZOK_WERROR=ON -DZOK_BUILD_BENCH=ON -DZOK_BUILD_TESTS=ON -DZOK_BUILD_EXAMPLES=ON \
  -DZOK_BUILD_TOOLS=ON >/dev/null
cmake --build build -j"$JOBS"
(cd build && xvfb-run -a -s "-screen 0 1024x768x24" ctest -j"$JOBS" --timeout 600 --no-tests=error) | tee -a "$log"

echo "== API reference (fails on any Doxygen warning)"
cmake --build build --target docs

echo "== sanitizer build and tests"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DZOK_SANITIZE=ON -DZOK_WERROR=ON >/dev/null
cmake --build build-asan -j"$JOBS"
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp
(cd build-asan && xvfb-run -a -s "-screen 0 1024x768x24" ctest -j"$JOBS" --timeout 900 --no-tests=error) | tee -a "$log"

echo "== thread sanitizer build and audio tests"
cmake -S . -B build-tsan -DZOK_TSAN=ON -DZOK_WERROR=ON -DZOK_BUILD_EXAMPLES=OFF -DZOK_BUILD_TOOLS=OFF >/dev/null
cmake --build build-tsan -j"$JOBS" --target test_audio
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 build-tsan/tests/test_audio 2>&1 | grep -v '^CRITICAL' | tee -a "$log"

echo "== packaging"
scripts/package-test.sh build

echo "== fuzzing (${FUZZ_SECONDS}s per target)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOK_FUZZ=ON \
  -DZOK_BUILD_TESTS=OFF -DZOK_BUILD_EXAMPLES=OFF -DZOK_BUILD_TOOLS=OFF >/dev/null
cmake --build build-fuzz -j"$JOBS"
scripts/fuzz.sh build-fuzz "$FUZZ_SECONDS" | tee -a "$log"

passed=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log" | awk '{s+=$1} END {print s+0}')
fuzzed=$(grep -c '^fuzz .*: ok' "$log" || true)
tsan=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\..*/\1/p' "$log" | awk '{s+=$1} END {print s+0}')
echo "ctest (release and sanitizer runs), ${tsan} audio tests under ThreadSanitizer and ${fuzzed} fuzz targets clean"
echo "zok: $((passed + tsan + fuzzed)) passed, 0 failed"
