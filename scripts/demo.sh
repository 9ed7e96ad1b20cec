#!/usr/bin/env bash
# make demo: the service with a simulated dosimeter holding 180 hourly
# readings, and the history keeper beside it on a database under build/demo
# (never the user's own). Names the address to open once both answer.
set -u

root=$(cd "$(dirname "$0")/.." && pwd)
build=${DEMO_BUILD:-$root/build/release}  # another build to try it with
. "$root/scripts/both-programs.sh"

task="make demo"
work=$root/build/demo
refuse_taken_ports
mkdir -p "$work"
printf 'log 180\n' >"$work/sim.conf"
service_cmd=(env LD_PRELOAD="$build/sim/libdosebridge_sim.so" DOSEBRIDGE_SIM="$work/sim.conf"
  "$build/app/dosebridge")
keeper_cmd=("$build/keeper/dosebridge-keeper" --db "$work/readings.sqlite3" --web "$root/web")
greet() {
  echo "dosebridge is running with a simulated dosimeter, and dosebridge-keeper beside it."
  echo "Open the viewer with the kept history in your browser:"
  echo "    http://localhost:$keeper_port"
  echo "or the device log alone: file://$root/web/index.html"
}
run_both_programs
