#!/usr/bin/env bash
# make demo: the service with a simulated dosimeter holding 180 hourly
# readings, and the history keeper beside it on a database under build/demo
# (never the user's own). Names the address to open once both answer.
set -u

root=$(cd "$(dirname "$0")/.." && pwd)
build=${DEMO_BUILD:-$root/build/release}  # another build to try it with
demo=$root/build/demo
readonly service_port=5000 keeper_port=5001
readonly start_limit_s=15

# True when something accepts connections on localhost:PORT.
listening() { (exec 3<>"/dev/tcp/localhost/$1") 2>/dev/null; }

# True when localhost:PORT answers "GET PATH" with 200.
answers() {
  local status
  status=$( (exec 3<>"/dev/tcp/localhost/$1" &&
    printf 'GET %s HTTP/1.0\r\nHost: localhost:%s\r\n\r\n' "$2" "$1" >&3 &&
    head -c 12 <&3) 2>/dev/null) || return 1
  [[ $status == HTTP/1.?" 200" ]]
}

port_taken() {
  echo "make demo: port $1 is taken by another program, and the $2 needs it." >&2
  echo "Stop that program (another 'make demo' or dosebridge, say), then run 'make demo' again." >&2
  exit 1
}

listening $service_port && port_taken $service_port "dosebridge service"
listening $keeper_port && port_taken $keeper_port "keeper's viewer"

mkdir -p "$demo"
printf 'log 180\n' >"$demo/sim.conf"
# The service is silent unless it fails; its one line is shown then.
LD_PRELOAD=$build/sim/libdosebridge_sim.so DOSEBRIDGE_SIM=$demo/sim.conf \
  "$build/app/dosebridge" 2>"$demo/service.err" &
service=$!
"$build/keeper/dosebridge-keeper" --db "$demo/readings.sqlite3" --web "$root/web" &
keeper=$!
# Background jobs of a script ignore Ctrl-C: stop them on the way out.
trap 'kill $service $keeper 2>/dev/null; wait 2>/dev/null' EXIT
trap 'exit 0' INT TERM

deadline=$((SECONDS + start_limit_s))
until answers $service_port "/GetDeviceInfo?callback=f" && answers $keeper_port /metrics; do
  if ! kill -0 $service 2>/dev/null; then
    cat "$demo/service.err" >&2
    grep -q "in use" "$demo/service.err" && port_taken $service_port "dosebridge service"
    echo "make demo: dosebridge stopped at start." >&2
    exit 1
  fi
  if ! kill -0 $keeper 2>/dev/null; then
    echo "make demo: dosebridge-keeper stopped at start (see above; is port $keeper_port taken?)." >&2
    exit 1
  fi
  if ((SECONDS >= deadline)); then
    echo "make demo: the programs did not answer within $start_limit_s s." >&2
    exit 1
  fi
  sleep 0.1
done

echo
echo "dosebridge is running with a simulated dosimeter, and dosebridge-keeper beside it."
echo "Open the viewer with the kept history in your browser:"
echo "    http://localhost:$keeper_port"
echo "or the device log alone: file://$root/web/index.html"
echo "Stop both with Ctrl-C."
echo
wait -n $service $keeper
echo "make demo: one of the programs stopped; stopping the other." >&2
exit 1
