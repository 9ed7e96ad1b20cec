#!/usr/bin/env bash
# Every check of `make test`, stage by stage, with the time of each at the end.
#   - What downloads (the Windows libraries' sources, the browser tests' npm
#     packages) is fetched first, on the machine's network.
#   - What starts servers on the fixed ports 5000 and 5001 runs in a network
#     namespace of its own (scripts/private-network.sh), so a dosebridge that
#     the user runs cannot disturb it, nor it the user's.
#   - The Debian package's build and its install into a bare root, which
#     mostly waits on apt, runs beside the rest; its output follows at the end.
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
stage_times=()
# The user and system time of the finished children so far, in $cpu. `times`
# runs in this shell: in a subshell it would count the subshell's children.
cpu=0
cpu_now() {
  times >"$passed/.times"
  cpu=$(awk 'END { gsub(/[ms]/, " "); print $1 * 60 + $2 + $3 * 60 + $4 }' "$passed/.times")
}
record() {  # record NAME START_SECONDS START_CPU
  cpu_now
  stage_times+=("$(printf '%5d s %6.0f s cpu  %s' $((SECONDS - $2)) "$(awk -v a="$cpu" -v b="$3" \
    'BEGIN { print a - b }')" "$1")")
}
stage() {  # stage NAME COMMAND...
  local name=$1 start=$SECONDS start_cpu
  cpu_now
  start_cpu=$cpu
  shift
  echo "==> $name"
  "$@"
  record "$name" "$start" "$start_cpu"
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
    stage_times+=("$(printf '%5d s %6s      %s' 0 - "$name (passed before)")")
    return 0
  fi
  rm -f "$stamp"
  stage "$@"
  [ "$(scripts/test-inputs.sh)" != "$inputs" ] || echo "$inputs" >"$stamp"
}
package_pid=""
finish() {
  # A failed stage still waits for the package job, which removes its bare root.
  [ -z "$package_pid" ] || wait "$package_pid" 2>/dev/null || true
  echo "==> stage times (wall, then the CPU time of the stage's processes)"
  printf "%s\n" "${stage_times[@]}"
}
trap finish EXIT

stage "fetch: Windows libraries, npm packages" bash -c '
  scripts/windows-deps.sh
  cd tests/web && { { [ -d node_modules ] && npm ls --silent >/dev/null 2>&1; } ||
    npm ci --no-audit --no-fund --silent; }'
inputs=$(scripts/test-inputs.sh)

package_name="package: build, lintian, install into a bare root"
package_log=build/package-stage.log
package_stamp=$(stamp_of "$package_name")
package_start=$SECONDS
package_skipped=""
if [ "$(cat "$package_stamp" 2>/dev/null)" = "$inputs" ]; then
  package_skipped=1
else
  rm -f "$package_stamp"
  (scripts/package.sh && tests/packaging/package_test.sh build/dosebridge_*.deb) >"$package_log" 2>&1 &
  package_pid=$!
fi

stage "build: dev" bash -c 'cmake --preset dev >/dev/null && cmake --build --preset dev'
checked "test: dev" $private ctest --preset dev
stage "build: asan" bash -c 'cmake --preset asan >/dev/null && cmake --build --preset asan'
checked "test: asan" $private ctest --preset asan
stage "build: tsan" bash -c 'cmake --preset tsan >/dev/null && cmake --build --preset tsan'
checked "test: tsan" $private ctest --preset tsan
checked "bench: micro" build/dev/bench/micro_bench --benchmark_min_time=0.01
checked "windows: programs under wine" $private tests/windows/run.sh build/dev/app/dosebridge \
  build/dev/sim/libdosebridge_sim.so
checked "windows: keeper to MQTT under wine" $private tests/windows/mqtt_test.sh \
  build/dev/app/dosebridge build/dev/sim/libdosebridge_sim.so
checked "windows: zip" scripts/windows-zip.sh
checked "windows: installer under wine" $private tests/windows/installer_test.sh
checked "fuzz: ${fuzz_seconds} s a target" scripts/fuzz.sh "$fuzz_seconds"

if [ -n "$package_skipped" ]; then
  echo "==> $package_name: passed before with these inputs ($inputs)"
  stage_times+=("$(printf '%5d s %6s      %s' 0 - "$package_name (passed before)")")
  exit 0
fi
cpu_now
package_cpu=$cpu
package_status=0
wait $package_pid || package_status=$?
package_pid=""
echo "==> $package_name"
cat "$package_log"
# Its CPU time is counted when it is waited for, which is now.
record "package (beside the rest)" "$package_start" "$package_cpu"
[ $package_status -ne 0 ] || [ "$(scripts/test-inputs.sh)" != "$inputs" ] || echo "$inputs" >"$package_stamp"
exit $package_status
