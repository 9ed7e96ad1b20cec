#!/usr/bin/env bash
# Fuzzes every target for a bounded time: scripts/fuzz.sh [seconds per target]
# New inputs go to build/fuzz/corpus; crashes to build/fuzz/artifacts (and fail the run).
# Targets run side by side, one a core: each fuzzer is a single process.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
mkdir -p build/fuzz/artifacts

fuzz_one() {  # prints the target's summary once it is done; fails when it found a fault
  local exe=$1 target work
  target=$(basename "$exe" _fuzz)
  work=build/fuzz/corpus/$target
  mkdir -p "$work"
  if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "$exe" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="build/fuzz/artifacts/${target}-" "$work" "fuzz/corpus/$target" \
      > "build/fuzz/$target.log" 2>&1; then
    { echo "FAILED: $target (see build/fuzz/$target.log; inputs in build/fuzz/artifacts)"
      tail -40 "build/fuzz/$target.log"; } >"build/fuzz/$target.summary"
    cat "build/fuzz/$target.summary"
    return 1
  fi
  { echo "fuzzed $target for ${seconds}s"
    grep -E '^stat::(number_of_executed_units|peak_rss_mb)|^Done' "build/fuzz/$target.log" || true
  } >"build/fuzz/$target.summary"
  cat "build/fuzz/$target.summary"
}

status=0
running=0
for exe in build/fuzz/fuzz/*_fuzz; do
  if [ $running -ge "$(nproc)" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  fuzz_one "$exe" &
  running=$((running + 1))
done
while [ $running -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
