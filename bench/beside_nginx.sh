# Sourced by the benchmarks that set dosebridge beside nginx: a scratch folder,
# the service on the simulated dosimeter, and nginx serving the service's own
# reply bodies as static files. The sourcing script sets $build and may set
# $pin (e.g. "taskset -c 0") to run both servers on one CPU.
#   beside_nginx_setup NAME        the scratch folder $work, removed at exit
#   start_service SCRIPT / stop_service
#   start_reference_nginx          fetches the bodies, starts nginx; $nginx_worker
pin=${pin:-}

beside_nginx_setup() {
  work=$(mktemp -d "/tmp/dosebridge-$1-XXXXXX")
  # nginx's worker drops root for nobody, and mktemp makes the folder private.
  chmod 755 "$work"
  service_pid=""
  trap beside_nginx_cleanup EXIT
  printf 'log 180\n' >"$work/full.conf"
  printf 'present 0\n' >"$work/nodevice.conf"
}

beside_nginx_cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null || true
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
  rm -rf "$work"
}

# Waits until $1 answers an HTTP request, at most 5 s.
wait_answering() {
  for _ in $(seq 100); do curl -s -o /dev/null "$1" && return; sleep 0.05; done
  echo "nothing answers at $1" >&2
  exit 1
}

start_service() { # $1: simulator script
  LD_PRELOAD=$build/sim/libdosebridge_sim.so DOSEBRIDGE_SIM=$1 $pin "$build/app/dosebridge" &
  service_pid=$!
  wait_answering http://localhost:5000/x
}
stop_service() { kill -TERM "$service_pid"; wait "$service_pid" || true; service_pid=""; }

start_reference_nginx() {
  mkdir -p "$work/www"
  start_service "$work/full.conf"
  curl -s 'http://localhost:5000/?callback=f' -o "$work/www/readout.js"
  curl -s 'http://localhost:5000/GetDeviceInfo?callback=f' -o "$work/www/info.js"
  curl -s 'http://localhost:5000/%zz' -o "$work/www/bad.html" # a malformed escape: the stock 400
  stop_service
  start_service "$work/nodevice.conf"
  curl -s 'http://localhost:5000/?callback=f' -o "$work/www/nodevice.js"
  stop_service
  local f
  for f in readout.js info.js nodevice.js bad.html; do
    [ -s "$work/www/$f" ] || { echo "no reference body $f" >&2; exit 1; }
  done
  cat >"$work/nginx.conf" <<CONF
worker_processes 1;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_timeout 0;
  types { text/javascript js; text/html html; }
  server {
    listen 127.0.0.1:8080 backlog=4096;
    root $work/www;
  }
}
CONF
  $pin nginx -c "$work/nginx.conf" -p "$work"
  wait_answering http://127.0.0.1:8080/readout.js
  nginx_worker=$(pgrep -P "$(cat "$work/nginx.pid")" | head -1)
}
