#!/usr/bin/env bash
# Installs the Debian packages that a task needs, only those that are missing:
#   scripts/deps.sh run      building and running the service and the keeper
#   scripts/deps.sh package  building and checking the Debian package
#   scripts/deps.sh test     the tests, the Windows builds, fuzzing and the package
#   scripts/deps.sh          all of them
# Several sets may be named at once. A service that a package enables at boot
# (Debian's MQTT broker, Prometheus) is disabled again right after installing:
# the tests start their own, and a desktop should not carry them from here on.
set -euo pipefail

run=(g++ make cmake ninja-build pkg-config ccache libboost-dev libhidapi-dev libsqlite3-dev
  nlohmann-json3-dev libmosquitto-dev libsystemd-dev)
package=(build-essential debhelper dpkg-dev lintian)
test=("${package[@]}" libgtest-dev libbenchmark-dev clang libclang-rt-14-dev lld clang-format
  g++-mingw-w64-x86-64-posix tcl8.6 nsis zip curl python3 debootstrap iproute2 openssl dbus mosquitto
  mosquitto-clients prometheus wine64 xvfb xdotool chromium icoutils)
declare -A purpose=([run]="building and running dosebridge" [package]="building the Debian package"
  [test]="the tests")

[ $# -gt 0 ] || set -- run test
wanted=() names=()
for set in "$@"; do
  case $set in
  run) wanted+=("${run[@]}") ;;
  package) wanted+=("${package[@]}") ;;
  test) wanted+=("${test[@]}") ;;
  *) echo "usage: scripts/deps.sh [run] [package] [test]" >&2; exit 2 ;;
  esac
  names+=("${purpose[$set]}")
done

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    [[ " ${missing[*]} " == *" $p "* ]] || missing+=("$p")
  fi
done
# Node may come from elsewhere than Debian (with npm inside), so ask for the commands.
if [[ " $* " == *" test "* ]]; then
  command -v node >/dev/null || missing+=(nodejs)
  command -v npm >/dev/null || missing+=(npm)
fi
[ ${#missing[@]} -eq 0 ] && exit 0

what=$(IFS=,; echo "${names[*]}")
what=${what//,/ and }
echo "deps: installing for $what: ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

. "$(dirname "$0")/boot-services.sh"
enabled_before=$(enabled_at_boot)
# No package starts its daemon while it is installed (the rule of
# /usr/sbin/policy-rc.d, which a container may already have).
policy=/usr/sbin/policy-rc.d
ours=""
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\n# Written by dosebridge scripts/deps.sh while installing; removed after.\nexit 101\n' |
    $sudo tee "$policy" >/dev/null
  $sudo chmod 755 "$policy"
  ours=1
fi
trap '[ -z "$ours" ] || $sudo rm -f "$policy"' EXIT

$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
disable_new_boot_services "$enabled_before"
