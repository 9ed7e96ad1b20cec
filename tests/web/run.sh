#!/usr/bin/env bash
# Browser tests of the viewer: installs Chromium, and the npm packages when
# missing or not those that package.json asks for.
#   tests/web/run.sh <dosebridge binary> <simulator library> <dosebridge-keeper binary> [test files]
#   tests/web/run.sh --packages    (only the npm packages)
set -euo pipefail
cd "$(dirname "$0")"
if [ ! -x /usr/bin/chromium ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends chromium >/dev/null
fi
{ [ -d node_modules ] && npm ls --silent >/dev/null 2>&1; } || npm ci --no-audit --no-fund --silent
[ "$1" = --packages ] && exit 0
binary=$1 sim=$2 keeper=$3
shift 3
[ $# -gt 0 ] || set -- ./*.test.mjs
DOSEBRIDGE_BINARY=$binary SIM_LIBRARY=$sim KEEPER_BINARY=$keeper ARTIFACTS=${ARTIFACTS:-$PWD/../../build/web-artifacts} \
  node --test --test-concurrency=1 "$@"
