#!/usr/bin/env bash
# System calls per request, by `strace -c -f`: dosebridge (simulated dosimeter,
# no delay) against nginx serving the same reply bodies as static files, one
# worker, one request per connection (`Connection: close`), wrk with one
# connection. Run it in a network namespace of its own: it listens on 5000.
#
#   unshare -n bash -c 'ip link set lo up && bench/syscalls.sh'
#   BUILD_DIR=build/mine bench/syscalls.sh   another release build directory
#   CONNECTIONS=10 bench/syscalls.sh         wrk with 10 connections
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
duration=${DURATION:-2}
connections=${CONNECTIONS:-1}
build=$root/${BUILD_DIR:-build/release}

for tool in strace wrk nginx; do
  command -v $tool >/dev/null || { echo "needs $tool (Debian: strace, wrk, nginx-light)" >&2; exit 2; }
done
cmake --build "$build" --target dosebridge dosebridge_sim >/dev/null

. bench/beside_nginx.sh
beside_nginx_setup syscalls
start_reference_nginx

# strace attached to $1 while wrk asks $2; prints the
# calls per request, the most frequent first, as "name=count ... total=N".
count() { # $1 pid, $2 url
  strace -c -f -p "$1" -o "$work/strace.out" &
  local tracer=$!
  sleep 0.5
  local requests
  requests=$(wrk -t1 -c"$connections" -d"${duration}s" -H 'Connection: close' "$2" | awk '/requests in/ {print $1}')
  kill -INT "$tracer"
  wait "$tracer" || true
  awk -v n="$requests" '
    $1 ~ /^[0-9.]+$/ && NF >= 5 && $NF != "total" { calls[$NF] = $4; total += $4 }
    END {
      for (s in calls) if (calls[s] / n >= 0.05) printf "%s=%.2f\n", s, calls[s] / n
      printf "total=%.2f\n", total / n
    }' "$work/strace.out" | sort -t= -k2,2gr | paste -sd' '
}

declare -A url=([readout]='/?callback=f' [nodevice]='/?callback=f' [malformed]='/%zz')
declare -A file=([readout]=readout.js [nodevice]=nodevice.js [malformed]=bad.html)
declare -A conf=([readout]=full [nodevice]=nodevice [malformed]=full)
for r in readout nodevice malformed; do
  start_service "$work/${conf[$r]}.conf"
  echo "$r dosebridge: $(count "$service_pid" "http://localhost:5000${url[$r]}")"
  stop_service
  echo "$r nginx:      $(count "$nginx_worker" "http://127.0.0.1:8080/${file[$r]}")"
done
if [ -s "$work/nginx-error.log" ]; then
  echo "nginx logged errors:" >&2
  tail -3 "$work/nginx-error.log" >&2
fi
