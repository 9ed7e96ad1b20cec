#!/usr/bin/env bash
# Side-by-side HTTP benchmark: dosebridge (simulated dosimeter, no delay, 180
# points) against nginx serving the same reply bodies as static files, both
# pinned to CPU 0 and driven by wrk on CPU 1, one request per connection. The
# two servers take turns for a few rounds. Each server's figures are the
# medians of its rounds, column by column; each ratio is the median of the
# rounds' ratios, a round of ours against nginx's round right after it, with
# the lowest and highest r/s ratio beside it. A burst of other work on the
# machine then skews one pair rather than the comparison. (With 10 and 50
# connections neither server keeps its CPU busy: wrk's CPU sets the pace, and
# requests per second there move with whatever else that CPU does.)
#
#   bench/http.sh                      full run (about 9 minutes)
#   DURATION=2 ROUNDS=1 bench/http.sh  a quick look
#   BUILD_DIR=build/mine bench/http.sh another release build directory
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
duration=${DURATION:-4}
rounds=${ROUNDS:-5}
connections=${CONNECTIONS:-"1 10 50"}
build=$root/${BUILD_DIR:-build/release}

need=()
command -v wrk >/dev/null || need+=(wrk)
command -v nginx >/dev/null || need+=(nginx-light)
command -v taskset >/dev/null || need+=(util-linux)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  # nginx enables itself at boot; the benchmark starts its own, so it is disabled again.
  . scripts/boot-services.sh
  enabled_before=$(enabled_at_boot)
  $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}" >/dev/null
  disable_new_boot_services "$enabled_before"
fi
scripts/deps.sh
cmake --preset release -B "$build" >/dev/null
cmake --build "$build" --target dosebridge dosebridge_sim micro_bench >/dev/null

pin="taskset -c 0"
. bench/beside_nginx.sh
beside_nginx_setup bench
printf 'log 180\ndelay_us 1000\n' > "$work/slow.conf"

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
ticks_per_second=$(getconf CLK_TCK)

start_reference_nginx

# One wrk run; prints "requests req/s p50 cpu_us_per_request".
measure() {  # $1 pid, $2 connections, $3 url, $4 extra wrk args
  local before after out requests
  before=$(cpu_ticks "$1")
  out=$(taskset -c 1 wrk -t1 -c"$2" -d"${duration}s" --timeout 5s --latency -H 'Connection: close' $4 "$3")
  after=$(cpu_ticks "$1")
  requests=$(echo "$out" | awk '/requests in/ {print $1}')
  echo "$out" | awk -v req="$requests" -v cpu=$((after - before)) -v hz="$ticks_per_second" '
    /Requests\/sec/ {rps = $2}
    $1 == "50%" {p50 = $2}
    END {printf "%d %.0f %s %.1f\n", req, rps, p50, (req > 0 ? cpu / hz * 1e6 / req : 0)}'
}

# Of the rounds' lines from measure, the median of each column by itself. wrk
# gives the p50 in us, ms or s: it is compared in microseconds.
median_round() {
  local column out=""
  for column in 1 2 3 4; do
    out+="$(sed '/^$/d' <<<"$1" | awk -v c=$column '{
        v = $c
        if (c == 3) v = (v ~ /us$/) ? v + 0 : (v ~ /ms$/) ? v * 1e3 : v * 1e6
        print v
      }' | sort -g | awk -v c=$column '{v[NR] = $0} END {
        m = v[int((NR + 1) / 2)]
        if (c != 3) print m
        else if (m >= 1000) printf "%.2fms\n", m / 1e3
        else printf "%.2fus\n", m
      }') "
  done
  echo "$out"
}

# The two servers' rounds in pairs, each pair measured back to back: the median
# of the pairs' r/s ratios, of their CPU ratios, and the lowest and highest r/s
# ratio. A pair shares the machine's state of the moment, so its ratio is
# steadier than the ratio of two medians taken minutes apart.
paired_ratios() {  # $1 ours' rounds, $2 nginx's rounds (lines from measure)
  paste -d' ' <(sed '/^$/d' <<<"$1") <(sed '/^$/d' <<<"$2") | awk '
    function median(list, n,   i, j, t) {
      for (i = 2; i <= n; i++) for (j = i; j > 1 && list[j - 1] > list[j]; j--) {
        t = list[j]; list[j] = list[j - 1]; list[j - 1] = t
      }
      return list[int((n + 1) / 2)]
    }
    $6 > 0 && $8 > 0 { n++; rps[n] = $2 / $6; cpu[n] = $4 / $8 }
    END {
      if (n == 0) { print "0 0 0 0"; exit }
      m = median(rps, n)
      printf "%.3f %.3f %.2f %.2f\n", m, median(cpu, n), rps[1], rps[n]
    }'
}

routes="readout info nodevice malformed"
declare -A url=([readout]='/?callback=f' [info]='/GetDeviceInfo?callback=f' [nodevice]='/?callback=f' [malformed]='/%zz')
declare -A file=([readout]=readout.js [info]=info.js [nodevice]=nodevice.js [malformed]=bad.html)
declare -A conf=([readout]=full [info]=full [nodevice]=nodevice [malformed]=full)
declare -A size
for r in $routes; do size[$r]=$(stat -c %s "$work/www/${file[$r]}"); done

printf '\n%-10s %5s %6s | %9s %9s %6s %11s | %9s %9s %6s | %9s %9s\n' route conns body \
  'ours r/s' 'nginx r/s' ratio '(pairs)' 'ours µs' 'nginx µs' ratio 'ours p50' 'nginx p50'
for r in $routes; do
  start_service "$work/${conf[$r]}.conf"
  for c in $connections; do
    ours=""; ng=""
    for _ in $(seq "$rounds"); do
      ours+="$(measure "$service_pid" "$c" "http://localhost:5000${url[$r]}" "")"$'\n'
      ng+="$(measure "$nginx_worker" "$c" "http://127.0.0.1:8080/${file[$r]}" "")"$'\n'
    done
    read -r _ ours_rps ours_p50 ours_cpu <<<"$(median_round "$ours")"
    read -r _ ng_rps ng_p50 ng_cpu <<<"$(median_round "$ng")"
    read -r rps_ratio cpu_ratio rps_low rps_high <<<"$(paired_ratios "$ours" "$ng")"
    awk -v r="$r" -v c="$c" -v s="${size[$r]}" -v orps="$ours_rps" -v nrps="$ng_rps" -v ocpu="$ours_cpu" \
      -v ncpu="$ng_cpu" -v op="$ours_p50" -v np="$ng_p50" -v rr="$rps_ratio" -v cr="$cpu_ratio" \
      -v span="$rps_low..$rps_high" 'BEGIN {
      printf "%-10s %5d %6d | %9.0f %9.0f %6.2f %11s | %9.1f %9.1f %6.2f | %9s %9s\n", r, c, s, orps,
        nrps, rr, span, ocpu, ncpu, cr, op, np }'
  done
  stop_service
done

# Peak memory over 100,000 readout requests, and growth between the first and last 10,000.
echo
start_service "$work/full.conf"
total=0; rss_first=""
while [ "$total" -lt 100000 ]; do
  n=$(taskset -c 1 wrk -t1 -c10 -d2s -H 'Connection: close' 'http://localhost:5000/?callback=f' | awk '/requests in/ {print $1}')
  total=$((total + n))
  [ -z "$rss_first" ] && [ "$total" -ge 10000 ] && rss_first=$(awk '/VmRSS/ {print $2}' "/proc/$service_pid/status")
done
rss_last=$(awk '/VmRSS/ {print $2}' "/proc/$service_pid/status")
peak=$(awk '/VmHWM/ {print $2}' "/proc/$service_pid/status")
echo "memory after $total readout requests: peak RSS $peak KiB; RSS $rss_first KiB after the first 10,000, $rss_last KiB at the end"
stop_service

# With 1 ms per USB transfer, how much of a readout's time is ours. Our CPU
# time per readout is taken without delay: the simulator's sleeping would
# otherwise count as ours.
start_service "$work/full.conf"
before=$(cpu_ticks "$service_pid")
for _ in $(seq 200); do curl -s -o /dev/null 'http://localhost:5000/?callback=f'; done
after=$(cpu_ticks "$service_pid")
stop_service
start_service "$work/slow.conf"
t0=$(date +%s%N)
for _ in $(seq 10); do curl -s -o /dev/null 'http://localhost:5000/?callback=f'; done
t1=$(date +%s%N)
stop_service
awk -v wall=$(( (t1 - t0) / 10 )) -v cpu=$((after - before)) -v hz="$ticks_per_second" 'BEGIN {
  ours = cpu / hz * 1e9 / 200
  printf "1 ms per transfer: a readout takes %.1f ms; the service'"'"'s own CPU time is %.3f ms of it (%.3f%%)\n",
    wall / 1e6, ours / 1e6, 100 * ours / wall }'

echo
"$build/bench/micro_bench" --benchmark_min_time=0.2 2>/dev/null | sed -n '/^BM_/p'
