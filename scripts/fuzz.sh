#!/usr/bin/env bash
# Runs every libFuzzer target of a ZOK_FUZZ build for SECONDS each, on a copy of
# its seed corpus, several at a time. Fails if any target finds a crash, leak,
# timeout or sanitizer report. Usage: scripts/fuzz.sh BUILD_DIR [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?build directory}
seconds=${2:-20}
shift 2 || shift $#
out=$(mktemp -d /tmp/zokfuzz.XXXXXX)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for bin in "$build"/fuzz/fuzz_*; do [ -x "$bin" ] && targets+=("$(basename "$bin" | sed 's/^fuzz_//')"); done
fi
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets in $build/fuzz"; exit 1; }

export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
run_one() {
  local name=$1 build=$2 seconds=$3 out=$4
  local work=$out/$name
  mkdir -p "$work/corpus" "$work/artifacts"
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$work/corpus/"
  if "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$work/artifacts/" -print_final_stats=1 "$work/corpus" >"$work/log" 2>&1; then
    echo "fuzz $name: ok, $(grep -m1 'stat::number_of_executed_units' "$work/log" | awk '{print $2}') runs"
  else
    echo "fuzz $name: FAILED"; tail -n 40 "$work/log"; ls "$work/artifacts"; return 1
  fi
}
export -f run_one
jobs=$(nproc)
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$build" "$seconds" "$out"
rm -rf "$out"
