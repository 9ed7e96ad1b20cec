#!/usr/bin/env bash
# make run: the service and the history keeper, built from this checkout, in
# the foreground; the keeper on its default database, the one an installed
# keeper uses too. Names the address to open once both answer.
set -u

root=$(cd "$(dirname "$0")/.." && pwd)
build=${RUN_BUILD:-$root/build/release}  # another build to run
. "$root/scripts/both-programs.sh"

task="make run"
work=$root/build/run
refuse_taken_ports
service_cmd=("$build/app/dosebridge")
keeper_cmd=("$build/keeper/dosebridge-keeper" --web "$root/web")
# Where the keeper keeps it (it ignores a relative XDG_STATE_HOME, as the XDG rules say).
state=${XDG_STATE_HOME:-}
[[ $state == /* ]] || state=$HOME/.local/state
greet() {
  echo "dosebridge and dosebridge-keeper are running. Open the viewer in your browser:"
  echo "    http://localhost:$keeper_port"
  echo "Every reading is kept in $state/dosebridge/readings.sqlite3"
}
run_both_programs
