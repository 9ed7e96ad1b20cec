#!/usr/bin/env bash
# Every check of `make test`, stage by stage, with the time of each at the end.
#   - What downloads (the Windows libraries' sources, the browser tests' npm
#     packages) is fetched first, on the machine's network.
#   - What starts servers on the fixed ports 5000 and 5001 runs in a network
#     namespace of its own (scripts/private-network.sh), so a dosebridge that
#     the user runs cannot disturb it, nor it the user's.
#   - Five lanes run side by side, each printing to its log and shown at the
#     end: the checks of the dev build, the ASan build's, the TSan build's,
#     the Windows programs under wine, and the Debian package's build and its
#     install into a bare root. Much of a test's time is spent waiting (on a
#     server, wine, apt, a timeout under test), so the machine's cores are
#     better used by several lanes than by one.
#   - A check that passed is not repeated while its inputs stay the same: the
#     sources (committed or not), the installed Debian packages and the Windows
#     libraries (scripts/test-inputs.sh). Builds always run, incrementally.
#     FRESH=1 repeats every check.
#   scripts/test.sh [fuzz seconds per target]
set -euo pipefail
cd "$(dirname "$0")/.."
fuzz_seconds=${1:-15}
export DOSEBRIDGE_WERROR=ON
private=scripts/private-network.sh
passed=build/test-passed
mkdir -p "$passed"
[ "${FRESH:-}" != 1 ] || rm -f "$passed"/*
rm -f "$passed"/.times-*
lane=main

# stage NAME COMMAND...: runs the command, and notes its wall and CPU time
# (its processes' user and system time, counted by a shell of its own) in the
# lane's list.
stage() {
  local name=$1 start=$SECONDS cpu
  shift
  echo "==> $name"
  bash -c '"$@"; status=$?; times >"$0"; exit $status' "$passed/.cpu-$lane" "$@"
  cpu=$(awk 'END { gsub(/[ms]/, " "); printf "%.0f", $1 * 60 + $2 + $3 * 60 + $4 }' "$passed/.cpu-$lane")
  printf '%5d s %5d s cpu  %s\n' $((SECONDS - start)) "$cpu" "$name" >>"$passed/.times-$lane"
}
# checked NAME COMMAND...: a stage that is skipped when it passed with the
# same inputs; the stamp is kept only when the inputs did not change under it.
inputs=""
stamp_of() { echo "$passed/$(echo "$1" | tr -c 'a-z0-9\n' '-')"; }
checked() {
  local name=$1 stamp
  stamp=$(stamp_of "$name")
  if [ -n "$inputs" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$inputs" ]; then
    echo "==> $name: passed before with these inputs ($inputs)"
    printf '%5s   %5s      %s\n' - - "$name (passed before)" >>"$passed/.times-$lane"
    return 0
  fi
  rm -f "$stamp"
  stage "$@"
  [ "$(scripts/test-inputs.sh)" != "$inputs" ] || echo "$inputs" >"$stamp"
}

# beside NAME FUNCTION: runs the lane in the background, into build/NAME-lane.log.
declare -A lane_pid lane_start
lanes=()
beside() {
  lanes+=("$1")
  lane_start[$1]=$SECONDS
  (lane=$1; "$2") >"build/$1-lane.log" 2>&1 &
  lane_pid[$1]=$!
}
# join NAME: waits for the lane and shows its log; fails when the lane did.
join() {
  local status=0
  [ -n "${lane_pid[$1]:-}" ] || return 0
  wait "${lane_pid[$1]}" || status=$?
  lane_pid[$1]=""
  echo "==> lane $1 (beside the rest)"
  cat "build/$1-lane.log"
  printf '%5d s            lane %s, all told\n' $((SECONDS - ${lane_start[$1]})) "$1" \
    >>"$passed/.times-$1"
  return $status
}
total_start=$SECONDS
finish() {
  # A failed stage still waits for the lanes beside it, which stop what they
  # started and remove their bare root.
  local l
  for l in "${lanes[@]}"; do [ -z "${lane_pid[$l]:-}" ] || join "$l" || true; done
  echo "==> stage times: wall, then the CPU time of the stage's processes"
  for l in main "${lanes[@]}"; do
    echo "  $l:"
    cat "$passed/.times-$l" 2>/dev/null || true
  done
  echo "  $((SECONDS - total_start)) s in all"
}
trap finish EXIT

windows_lane() {
  checked "windows: programs under wine" $private tests/windows/run.sh build/dev/app/dosebridge \
    build/dev/sim/libdosebridge_sim.so
  checked "windows: keeper to MQTT under wine" $private tests/windows/mqtt_test.sh \
    build/dev/app/dosebridge build/dev/sim/libdosebridge_sim.so
  checked "windows: zip" scripts/windows-zip.sh
  checked "windows: installer under wine" $private tests/windows/installer_test.sh
}
asan_lane() {
  stage "build: asan" bash -c 'cmake --preset asan >/dev/null && cmake --build --preset asan'
  checked "test: asan" $private ctest --preset asan
}
tsan_lane() {
  stage "build: tsan" bash -c 'cmake --preset tsan >/dev/null && cmake --build --preset tsan'
  checked "test: tsan" $private ctest --preset tsan
}
package_lane() {
  checked "package: build, lintian, install into a bare root" \
    bash -c 'scripts/package.sh && tests/packaging/package_test.sh build/dosebridge_*.deb'
}

stage "fetch: Windows libraries, npm packages" bash -c '
  scripts/windows-deps.sh
  cd tests/web && { { [ -d node_modules ] && npm ls --silent >/dev/null 2>&1; } ||
    npm ci --no-audit --no-fund --silent; }'
inputs=$(scripts/test-inputs.sh)
beside package package_lane
beside asan asan_lane
beside tsan tsan_lane

stage "build: dev" bash -c 'cmake --preset dev >/dev/null && cmake --build --preset dev'
# The wine tests compare the Windows programs with the Linux ones just built.
beside windows windows_lane
checked "test: dev" $private ctest --preset dev
checked "bench: micro" build/dev/bench/micro_bench --benchmark_min_time=0.01
checked "fuzz: ${fuzz_seconds} s a target" scripts/fuzz.sh "$fuzz_seconds"

status=0
for lane_name in asan tsan windows package; do join $lane_name || status=1; done
exit $status
