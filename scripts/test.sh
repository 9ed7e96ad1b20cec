#!/usr/bin/env bash
# Every check of `make test`, stage by stage, with the time of each at the end.
#   - What downloads (the Windows libraries' sources, the browser tests' npm
#     packages) is fetched first, on the machine's network.
#   - What starts servers on the fixed ports 5000 and 5001 runs in a network
#     namespace of its own (scripts/private-network.sh), so a dosebridge that
#     the user runs cannot disturb it, nor it the user's.
#   - The Debian package's build and its install into a bare root, which
#     mostly waits on apt, runs beside the rest; its output follows at the end.
#   scripts/test.sh [fuzz seconds per target]
set -euo pipefail
cd "$(dirname "$0")/.."
fuzz_seconds=${1:-15}
export DOSEBRIDGE_WERROR=ON
private=scripts/private-network.sh
mkdir -p build
times=()
stage() {  # stage NAME COMMAND...
  local name=$1 start=$SECONDS
  shift
  echo "==> $name"
  "$@"
  times+=("$(printf '%5d s  %s' $((SECONDS - start)) "$name")")
}
package_pid=""
finish() {
  # A failed stage still waits for the package job, which removes its bare root.
  [ -z "$package_pid" ] || wait "$package_pid" 2>/dev/null || true
  echo "==> stage times"
  printf '%s\n' "${times[@]}"
}
trap finish EXIT

stage "fetch: Windows libraries, npm packages" bash -c '
  scripts/windows-deps.sh
  cd tests/web && { { [ -d node_modules ] && npm ls --silent >/dev/null 2>&1; } ||
    npm ci --no-audit --no-fund --silent; }'

package_log=build/package-stage.log
package_start=$SECONDS
(scripts/package.sh && tests/packaging/package_test.sh build/dosebridge_*.deb) >"$package_log" 2>&1 &
package_pid=$!

stage "build: dev" bash -c 'cmake --preset dev >/dev/null && cmake --build --preset dev'
stage "test: dev" $private ctest --preset dev
stage "build: asan" bash -c 'cmake --preset asan >/dev/null && cmake --build --preset asan'
stage "test: asan" $private ctest --preset asan
stage "build: tsan" bash -c 'cmake --preset tsan >/dev/null && cmake --build --preset tsan'
stage "test: tsan" $private ctest --preset tsan
stage "bench: micro" build/dev/bench/micro_bench --benchmark_min_time=0.01
stage "windows: programs under wine" $private tests/windows/run.sh build/dev/app/dosebridge \
  build/dev/sim/libdosebridge_sim.so
stage "windows: keeper to MQTT under wine" $private tests/windows/mqtt_test.sh build/dev/app/dosebridge \
  build/dev/sim/libdosebridge_sim.so
stage "windows: zip" scripts/windows-zip.sh
stage "windows: installer under wine" $private tests/windows/installer_test.sh
stage "fuzz: ${fuzz_seconds} s a target" scripts/fuzz.sh "$fuzz_seconds"

package_status=0
wait $package_pid || package_status=$?
package_pid=""
echo "==> package: build, lintian, install into a bare root"
cat "$package_log"
times+=("$(printf '%5d s  %s' $((SECONDS - package_start)) "package (beside the rest)")")
exit $package_status
