#!/usr/bin/env bash
# Regenerates docs/viewer.png from the simulated dosimeter: builds what it
# needs, then runs the service and the keeper in a network namespace of their
# own (a running dosebridge is left alone) and has Chromium draw the viewer.
#   scripts/viewer-screenshot.sh [png]   (default: docs/viewer.png)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
output=$(realpath -m "${1:-$root/docs/viewer.png}")
build=$root/build/dev

cmake --preset dev >/dev/null
cmake --build --preset dev --target dosebridge dosebridge_sim dosebridge_keeper
cd "$root/tests/web"
{ [ -d node_modules ] && npm ls --silent >/dev/null 2>&1; } || npm ci --no-audit --no-fund --silent
namespace=(unshare -n)
[ "$(id -u)" -eq 0 ] || namespace=(unshare -rn)
"${namespace[@]}" env DOSEBRIDGE_BINARY="$build/app/dosebridge" SIM_LIBRARY="$build/sim/libdosebridge_sim.so" \
  KEEPER_BINARY="$build/keeper/dosebridge-keeper" ARTIFACTS="$build/web-artifacts" \
  bash -c 'ip link set lo up && exec node docs-screenshot.mjs "$1"' _ "$output"
