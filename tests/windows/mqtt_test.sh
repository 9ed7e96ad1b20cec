#!/usr/bin/env bash
# The Windows keeper under wine reports to Home Assistant through a Linux MQTT
# broker (Debian's mosquitto): the discovery configs, the state of the newest
# reading and its own availability, online and, after Ctrl-C, offline. It
# refuses mqtts:// in one line, since the Windows build has no TLS, and its
# --help offers no TLS.
# The Linux service with the simulated dosimeter stands in for the dosimeter,
# on port 5000: run it in a network namespace of its own
# (scripts/private-network.sh).
#   tests/windows/mqtt_test.sh <Linux dosebridge> <Linux simulator library>
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
linux_binary=$1 linux_sim=$2
broker_port=18830
# Long enough for wine to start the keeper on a busy machine.
wait_seconds=120

need=()
[ -x /usr/sbin/mosquitto ] || need+=(mosquitto)
command -v mosquitto_sub >/dev/null || need+=(mosquitto-clients)
[ -x /usr/lib/wine/wine64 ] || need+=(wine64)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
cmake --preset windows >/dev/null
cmake --build --preset windows --target dosebridge_keeper >/dev/null

. tests/windows/wine_session.sh
wine_session_start "$root/build/wineprefix"
keeper=$root/build/windows/keeper/dosebridge-keeper.exe
stage=$(mktemp -d /tmp/dosebridge-wine-mqtt-XXXXXX)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  wine_session_end
  rm -rf "$stage"
}
trap cleanup EXIT
failures=0
check() {  # $1 label, $2 expected, $3 actual
  if [ "$2" == "$3" ]; then echo "ok    $1"; else echo "FAIL  $1"; { diff <(echo "$2") <(echo "$3") | head -20 || true; }; failures=$((failures + 1)); fi
}
windows_path() { echo "Z:$(echo "$1" | tr / '\\')"; }
# The message retained on topic $1, waiting for one to come.
retained() {
  mosquitto_sub -h 127.0.0.1 -p $broker_port -t "$1" -C 1 -W $wait_seconds 2>&1 || true
}
wait_until() {  # the command, tried every tenth of a second for up to a minute
  for _ in $(seq 600); do "$@" && return 0; sleep 0.1; done
  return 1
}

check "mqtts:// is refused in one line, with exit status 2" \
  "2 dosebridge-keeper: MQTT over TLS (mqtts://, --mqtt-tls) is not supported in the Windows build; use mqtt://" \
  "$(status=0; timeout $wait_seconds "$wine" "$keeper" --mqtt mqtts://127.0.0.1 2>"$stage/tls.err" || status=$?
     echo "$status $(tr -d '\r' <"$stage/tls.err" | grep -v -e '^wine: ' -e '^[0-9a-f]\{4\}:[a-z]*:' | head -1)")"

check "--help offers only what the Windows build takes: no mqtts://, no --mqtt-tls" \
  "                         [--mqtt URL [--mqtt-password-file FILE]
  --mqtt mqtt://[USER@]HOST[:PORT]
                       (plain MQTT, without TLS; port 1883)
  --mqtt-password-file FILE  the broker's password: the file's first line" \
  "$(timeout $wait_seconds "$wine" "$keeper" --help | tr -d '\r' | grep -i -e 'mqtt-password-file' -e 'tls' -e 'mqtts' -e '--mqtt mqtt')"

printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\nlog_dest none\n' $broker_port \
  >"$stage/mosquitto.conf"
/usr/sbin/mosquitto -c "$stage/mosquitto.conf" & pids+=($!)
wait_until mosquitto_sub -h 127.0.0.1 -p $broker_port -t probe -E 2>/dev/null ||
  { echo "FAIL  mosquitto did not start"; exit 1; }

# Two readings a minute apart, the newest 8.2 at 2014-04-02 12:01:00 UTC.
cat >"$stage/sim.conf" <<'CONF'
serial 01 23 45 67 89 ab cd
entry 0 00 01 01 c0 fb 3b 53 0c 00 00 00 00 00 00 00
entry 1 00 01 02 fc fb 3b 53 52 80 04 00 00 00 00 00
CONF
LD_PRELOAD=$linux_sim DOSEBRIDGE_SIM=$stage/sim.conf "$linux_binary" & pids+=($!)
wait_until curl -s -o /dev/null http://localhost:5000/x || { echo "FAIL  the service did not start"; exit 1; }

(cd "$stage" && exec "$wine" "$keeper" --db readings.sqlite3 --listen localhost:0 \
  --web "$(windows_path "$root/web")" --mqtt mqtt://127.0.0.1:$broker_port --mqtt-node-id attic \
  2>"$stage/keeper.err") &
keeper_pid=$!
pids+=($keeper_pid)

version=$(sed -n 's/^project(dosebridge VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
both_available='"availability":[{"topic":"dosebridge/attic/status"},{"topic":"dosebridge/0123456789abcd/availability"}],"availability_mode":"all",'
device='"device":{"identifiers":["dosebridge_0123456789abcd"],"name":"Dosimeter 0123456789abcd","model":"1212","serial_number":"0123456789abcd"},"origin":{"name":"dosebridge-keeper","sw_version":"'$version'"}}'
check "the state of the newest reading" \
  '{"radiation":8.2,"time":"2014-04-02T12:01:00Z","id":2,"period":60,"kept":2}' \
  "$(retained dosebridge/0123456789abcd/state)"
check "Home Assistant's discovery config of the radiation sensor" \
  '{"name":"Radiation","unique_id":"dosebridge_0123456789abcd_radiation","state_topic":"dosebridge/0123456789abcd/state","value_template":"{{ value_json.radiation }}","state_class":"measurement","suggested_display_precision":2,"icon":"mdi:radioactive",'"$both_available$device" \
  "$(retained homeassistant/sensor/dosebridge_0123456789abcd/radiation/config)"
check "the dosimeter is online" online "$(retained dosebridge/0123456789abcd/availability)"
check "the keeper is online" online "$(retained dosebridge/attic/status)"

# wine turns SIGINT into the console's Ctrl-C event, which stops the keeper.
kill -INT $keeper_pid 2>/dev/null || true
status=0; wait $keeper_pid || status=$?
check "the keeper stops on Ctrl-C with status 0 and says it is offline" "0 offline" \
  "$status $(retained dosebridge/attic/status)"
check "the keeper's log names the broker it reached" "connected to the MQTT broker at 127.0.0.1:$broker_port" \
  "$(tr -d '\r' <"$stage/keeper.err" | grep -o 'connected to the MQTT broker at .*' | head -1)"

[ $failures -eq 0 ] && echo "windows mqtt ok"
exit $failures
