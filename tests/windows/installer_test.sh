#!/usr/bin/env bash
# The Windows installer and what it installs, under wine in a fresh prefix,
# with the real programs over real sockets:
#   - a silent install puts every file, the Start menu entry, the Run value and
#     the entry among the installed programs in place;
#   - the installed service with the real hidapi.dll answers Status 6 (wine has no dosimeter);
#   - with the simulator standing in as hidapi.dll, the installed keeper, on a
#     database under a folder with non-ASCII letters, polls the installed service,
#     keeps and serves its 180 readings, and the viewer it serves shows them in Chromium;
#   - the tray (wine needs a display: Xvfb) starts both programs, starts the
#     service again after it is killed, and --quit stops all three; so does the
#     end of the session, after which the Run value starts the tray at logon;
#   - the tray names a taken port plainly and starts the service once the port
#     is free, with no user action, and has the keeper poll then, so that its
#     tooltip says within seconds that all runs; having given up on a service that cannot
#     start, it starts it at once when the user starts the tray again;
#   - every installed program, the installer and the uninstaller carry the
#     icon and a version resource naming dosebridge and its version;
#   - an upgrade over an install whose start at logon was turned off keeps it off,
#     and a silent upgrade starts the tray again that ran before it;
#   - --settings makes the keeper's options file from its template; the tray
#     restarts the keeper when the file changes, names a bad line in its
#     tooltip, and runs the keeper again once the file is mended;
#   - with alerts set in the options file, the tray's tooltip names a current
#     reading, its age and an alert; the keeper's first poll of a flapping log
#     and the end of the alert each give one Windows notification, shown once;
#   - with the real hidapi.dll (no dosimeter under wine) the tray's tooltip says so;
#   - a cancelled uninstall removes nothing;
#   - the silent uninstall stops the tray and removes everything but the readings;
#     it has done so when it returns, and leaves nothing in Temp.
#   tests/windows/installer_test.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

need=()
command -v wrestool >/dev/null || need+=(icoutils)
[ -x /usr/lib/wine/wine64 ] || need+=(wine64)
command -v Xvfb >/dev/null || need+=(xvfb)
command -v xdotool >/dev/null || need+=(xdotool)
[ -x /usr/bin/chromium ] || need+=(chromium)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
(cd tests/web && { [ -d node_modules ] && npm ls --silent >/dev/null 2>&1; } || npm ci --no-audit --no-fund --silent)

installer=$root/$(scripts/windows-installer.sh | tail -1)
version=$(sed -n 's/^project(dosebridge VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
staged=$root/build/windows-installer/stage

wine=/usr/lib/wine/wine64 wineserver=/usr/lib/wine/wineserver
stage=$(mktemp -d /tmp/dosebridge-setup-XXXXXX)
export WINEPREFIX=$root/build/wineprefix-installer WINEDEBUG=-all
# The viewer that the tray opens goes nowhere: no browser runs in this test.
export BROWSER=true
rm -rf "$WINEPREFIX"
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  # Ends every program of this test's own prefix, and its wineserver.
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w 2>/dev/null || true
  rm -rf "$stage" "$WINEPREFIX"
}
trap cleanup EXIT
failures=0
check() {  # $1 label, $2 expected, $3 actual
  if [ "$2" == "$3" ]; then echo "ok    $1"; else echo "FAIL  $1"; { diff <(echo "$2") <(echo "$3") | head -20 || true; }; failures=$((failures + 1)); fi
}

# A display for the tray icon and wine's desktop.
exec 5>"$stage/display"
Xvfb -displayfd 5 -nolisten tcp -screen 0 1024x768x24 >"$stage/xvfb.log" 2>&1 & pids+=($!)
disown $!  # its end at cleanup is no news
exec 5>&-
for _ in $(seq 100); do [ -s "$stage/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$stage/display")

# One wineserver for this run, and wine's own background programs started
# before any checked program, so that none of them inherits its output.
mkdir -p "$WINEPREFIX"
"$wineserver" -p
"$wine" wineboot -i >"$stage/wineboot.log" 2>&1
wineserver_pid=""
for p in /proc/[0-9]*; do
  { tr '\0' '\n' <"$p/cmdline"; } 2>/dev/null | head -1 | grep -q '^/usr/lib/wine/wineserver' || continue
  { tr '\0' '\n' <"$p/environ"; } 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" && wineserver_pid=${p#/proc/}
done
[ -n "$wineserver_pid" ] || { echo "FAIL  no wineserver runs for $WINEPREFIX"; exit 1; }

me=$(whoami)
local_app_data=$WINEPREFIX/drive_c/users/$me/AppData/Local
local_win='C:\users\'$me'\AppData\Local'
instdir=$local_app_data/Programs/dosebridge
instdir_win=$local_win'\Programs\dosebridge'
start_menu=$WINEPREFIX/drive_c/users/$me/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\dosebridge'
winpath() { echo "Z:$1" | tr / '\\'; }

# The value of a registry entry, or "absent".
reg_value() {  # $1 key, $2 value name
  local out
  if out=$("$wine" reg query "$1" /v "$2" 2>/dev/null </dev/null); then
    echo "$out" | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
  else
    echo absent
  fi
}
# Whether a program of this prefix listens on port $1. Wine makes its sockets
# in the wineserver, so the listener is ours when our wineserver holds it;
# another program on the machine may use the same port.
listening() { ss -ltnpH "sport = :$1" | grep -q "pid=$wineserver_pid,"; }
wait_listening() { for _ in $(seq 600); do listening "$1" && return 0; sleep 0.1; done; return 1; }
# The address:port our program listens at.
our_address() { ss -ltnpH "sport = :$1" | grep "pid=$wineserver_pid," | awk '{print $4; exit}'; }
# The Linux processes of this prefix that run the Windows program $1 (a full Windows path).
pids_of() {
  local p
  for p in /proc/[0-9]*; do
    # A process may end while we look.
    [ "$({ tr '\0' '\n' <"$p/cmdline"; } 2>/dev/null | head -1)" = "$1" ] || continue
    { tr '\0' '\n' <"$p/environ"; } 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" && echo "${p#/proc/}"
  done
}
# What the running tray's tooltip says ("none" when no tray runs).
tray_state() { "$wine" build/windows/tests/windows/tray_state_check.exe </dev/null 2>/dev/null | tr -d '\r'; }
# Waits until the tooltip matches the pattern $1; says the tooltip then.
wait_state() {
  local state=""
  for _ in $(seq 300); do state=$(tray_state); [[ $state =~ $1 ]] && break; sleep 0.2; done
  echo "$state"
}
# Waits up to $2 seconds until the tooltip matches the pattern $1; says the tooltip then.
wait_state_within() {
  local state="" until=$((SECONDS + $2))
  while [ $SECONDS -lt $until ]; do state=$(tray_state); [[ $state =~ $1 ]] && break; sleep 0.2; done
  echo "$state"
}
# Waits until no process of this prefix runs the Windows program $1; says "gone" or "left".
wait_gone() {
  for _ in $(seq 600); do [ -z "$(pids_of "$1")" ] && { echo gone; return; }; sleep 0.1; done
  echo left
}
service_win=$instdir_win'\dosebridge.exe' keeper_win=$instdir_win'\dosebridge-keeper.exe'
# For a failure's output: what still runs in this prefix.
prefix_processes() {
  local p
  for p in /proc/[0-9]*; do
    { tr '\0' '\n' <"$p/environ"; } 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" || continue
    echo "      ${p#/proc/} $({ tr '\0' ' ' <"$p/cmdline"; } 2>/dev/null) $(sed -n 's/^State:\t//p' "$p/status" 2>/dev/null)"
  done
}
history_count() {
  curl -s "$1api/history" | python3 -c 'import json, sys; print(len(json.load(sys.stdin)["Readings"]))' 2>/dev/null || echo none
}

# --- Install, silently.
status=0
"$wine" "$(winpath "$installer")" /S >"$stage/setup.out" 2>&1 </dev/null || status=$?
check "the silent install succeeds" "0" "$status"
check "every file is installed, as staged, with the uninstaller" \
  "$( (cd "$staged" && find . -type f; echo ./uninstall.exe; echo ./uninstall-steps.exe) | sort)" \
  "$( (cd "$instdir" 2>/dev/null && find . -type f) | sort)"
same=yes
while read -r f; do cmp -s "$staged/$f" "$instdir/$f" || same="no: $f"; done < <(cd "$staged" && find . -type f)
check "the installed files are the staged ones byte for byte" "yes" "$same"
check "the Start menu entry starts the tray" "yes" \
  "$( [ -f "$start_menu/dosebridge.lnk" ] && tr -d '\0' <"$start_menu/dosebridge.lnk" | grep -qF 'dosebridge-tray.exe' && echo yes || echo no)"
check "the tray starts at logon (Run value)" "\"$instdir_win\\dosebridge-tray.exe\"" "$(reg_value "$run_key" dosebridge)"
check "dosebridge is among the installed programs" "dosebridge 0" \
  "$(reg_value "$uninstall_key" DisplayName) $([ -x "$instdir/uninstall.exe" ] && echo 0)"
# An icon (group) and a version resource that names dosebridge and its version.
resources() {  # $1 a Windows executable
  local listing strings
  listing=$(wrestool -l "$1" 2>/dev/null)
  strings=$(wrestool -x --raw --type=16 "$1" 2>/dev/null | tr -d '\0')
  echo "$(grep -q 'type=group_icon' <<<"$listing" && echo icon || echo "no icon")," \
    "$(grep -q "ProductNamedosebridge" <<<"$strings" && grep -q "ProductVersion$version" <<<"$strings" \
      && echo "version $version" || echo "no version")"
}
expected="" actual=""
for f in "$installer" "$instdir"/*.exe; do
  expected+="$(basename "$f"): icon, version $version"$'\n'
  actual+="$(basename "$f"): $(resources "$f")"$'\n'
done
check "every installed program, the installer and the uninstaller carry an icon and a version" \
  "$expected" "$actual"
check "the quiet uninstall string" "\"$instdir_win\\uninstall.exe\" /S" "$(reg_value "$uninstall_key" QuietUninstallString)"

# --- The installed service with the real hidapi.dll: no dosimeter under wine.
(cd "$instdir" && exec "$wine" dosebridge.exe >"$stage/service.out" 2>&1 </dev/null) & service=$!; pids+=($service)
if wait_listening 5000; then
  reply=$(curl -s "http://$(our_address 5000)/?callback=f")
  check "the installed service with the real hidapi.dll answers Status 6" 'f({
    "Status": "6"
}
);' "$reply"
else
  # What it printed, how it ended (if it did) and what else runs in the prefix.
  ended=running
  kill -0 $service 2>/dev/null || { wait $service && ended="exit 0" || ended="exit $?"; }
  check "the installed service with the real hidapi.dll listens" "listening" \
    "$(cat "$stage/service.out"; echo "($ended)"; prefix_processes)"
fi
kill -INT $service 2>/dev/null; wait $service || true

# --- The simulator stands in as hidapi.dll; the keeper keeps under a non-ASCII folder.
cp build/windows/sim/hidapi.dll "$instdir/hidapi.dll"
printf 'serial 01 23 45 67 89 ab cd\nlog 180\n' >"$stage/sim.conf"
export DOSEBRIDGE_SIM
DOSEBRIDGE_SIM=$(winpath "$stage/sim.conf")
folder='Grüße Ωmega'
(cd "$instdir" && exec "$wine" dosebridge.exe >"$stage/service.out" 2>&1 </dev/null) & service=$!; pids+=($service)
wait_listening 5000 || echo "the installed service does not listen: $(cat "$stage/service.out")"
(cd "$instdir" && exec "$wine" dosebridge-keeper.exe --db "$local_win\\$folder\\readings.sqlite3" \
  --listen 127.0.0.1:0 >"$stage/keeper.out" 2>"$stage/keeper.err" </dev/null) & keeper=$!; pids+=($keeper)
url=""
for _ in $(seq 600); do
  url=$(sed -n 's/.*; serving \(http:[^ ]*\).*/\1/p' "$stage/keeper.err" | tr -d '\r')
  [ -n "$url" ] && break
  kill -0 $keeper 2>/dev/null || break
  sleep 0.1
done
kept=none
for _ in $(seq 600); do
  kept=$(history_count "$url")
  [ "$kept" = 180 ] && break
  sleep 0.1
done
check "the installed keeper polls the installed service and serves 180 readings" "180" "$kept"
if node tests/windows/viewer_check.mjs "$url" 180; then :; else
  echo "FAIL  the viewer served by the Windows keeper"; failures=$((failures + 1)); fi
status=0
kill -INT $keeper; wait $keeper || status=$?
check "the keeper stops on Ctrl-C with status 0" "0" "$status"
check "the database under '$folder' holds the 180 readings" "180" \
  "$(python3 -c 'import sqlite3, sys; print(sqlite3.connect(sys.argv[1]).execute("SELECT count(*) FROM readings").fetchone()[0])' \
    "$local_app_data/$folder/readings.sqlite3" 2>&1)"
kill -INT $service; wait $service || true

# --- The tray runs both, restarts a killed service, and --quit stops everything.
start_tray() {
  (cd "$instdir" && exec "$wine" dosebridge-tray.exe >"$stage/tray.out" 2>&1 </dev/null) & tray=$!; pids+=($tray)
}
start_tray
wait_listening 5000 && wait_listening 5001
check "the tray starts the service and the keeper, which listen" "yes yes yes yes" \
  "$(listening 5000 && echo yes || echo no) $(listening 5001 && echo yes || echo no) \
$(pids_of "$service_win" | grep -q . && echo yes || echo no) $(pids_of "$keeper_win" | grep -q . && echo yes || echo no)"
first=$(pids_of "$service_win")
[ -n "$first" ] && kill -KILL $first
restarted=no
for _ in $(seq 600); do
  now=$(pids_of "$service_win")
  if [ -n "$now" ] && [ "$now" != "$first" ] && listening 5000; then restarted=yes; break; fi
  sleep 0.1
done
check "the tray starts a killed service again" "yes" "$restarted"
check "the keeper started by the tray keeps in %LOCALAPPDATA%\\dosebridge" "yes" \
  "$([ -f "$local_app_data/dosebridge/readings.sqlite3" ] && echo yes || echo no)"
status=0
"$wine" "$instdir_win\\dosebridge-tray.exe" --quit </dev/null >/dev/null 2>&1 || status=$?
tray_status=0
wait $tray || tray_status=$?
check "--quit stops the tray, the service and the keeper" "0 0 gone gone" \
  "$status $tray_status $(wait_gone "$service_win") $(wait_gone "$keeper_win")"

# --- Recovery: port 5000 is taken when the tray starts.
python3 -c 'import socket, sys, time
s = socket.socket()
# Past connections in TIME_WAIT must not stop it; a listener still excludes any other.
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); s.bind(("127.0.0.1", 5000)); s.listen(); print("taken", flush=True); time.sleep(3600)' \
  >"$stage/blocker.out" & blocker=$!; pids+=($blocker)
for _ in $(seq 100); do grep -q taken "$stage/blocker.out" && break; sleep 0.1; done
start_tray
port_words="dosebridge: port 5000 is used by another program; the service starts once it is free"
check "with port 5000 taken, the tray says so plainly" "$port_words" "$(wait_state "^$port_words\$")"
check "... while the keeper runs" "yes" "$(wait_listening 5001 && echo yes || echo no)"
kill $blocker; wait $blocker 2>/dev/null || true
check "once the port is free, the service runs with no user action" "yes" \
  "$(wait_listening 5000 && echo yes || echo no)"
# All runs: the tooltip speaks of the reading, which the simulator dates 2014.
# The tray has the keeper poll once the service it started listens, so the
# tooltip says so within seconds, not at the keeper's next poll a minute on.
stale_words='^dosebridge: No new reading for [0-9]+ days: the dosimeter has logged nothing new\. Last: [0-9.]+$'
check "... and within 15 s the tooltip says that all runs, and how old the reading is" "yes" \
  "$(state=$(wait_state_within "$stale_words" 15); [[ $state =~ $stale_words ]] && echo yes || echo "no: $state")"
"$wine" "$instdir_win\\dosebridge-tray.exe" --quit </dev/null >/dev/null 2>&1 || true
wait $tray 2>/dev/null || true

# A service that cannot start at all (its hidapi.dll is missing): the tray
# gives up after its quick retries; the user mends it and starts "dosebridge"
# from the Start menu, which starts the service at once, not a minute later.
mv "$instdir/hidapi.dll" "$stage/hidapi.dll"
start_tray
given_up=$(wait_state '^dosebridge: the service stopped')
check "a service that cannot start: the tray gives up" "yes" \
  "$([[ $given_up =~ ^"dosebridge: the service stopped" ]] && echo yes || echo "no: $given_up")"
mv "$stage/hidapi.dll" "$instdir/hidapi.dll"
"$wine" start /unix "$start_menu/dosebridge.lnk" </dev/null >/dev/null 2>&1 || true
at_once=no
for _ in $(seq 200); do listening 5000 && { at_once=yes; break; }; sleep 0.1; done
check "the Start menu entry starts the service again at once (within 20 s)" "yes" "$at_once"
"$wine" "$instdir_win\\dosebridge-tray.exe" --quit </dev/null >/dev/null 2>&1 || true
wait $tray 2>/dev/null || true

# --- The keeper's options file. --settings (what "Settings…" in the menu
# does) makes it from the commented template and opens it in Notepad; the
# running tray restarts the keeper when the file changes, names a bad line in
# its tooltip without trying that file again, and starts the keeper once the
# file is mended, with no user action.
settings=$WINEPREFIX/drive_c/users/$me/AppData/Roaming/dosebridge/keeper.conf
settings_win='C:\users\'$me'\AppData\Roaming\dosebridge\keeper.conf'
rm -f "$settings"
status=0
"$wine" "$instdir_win\\dosebridge-tray.exe" --settings </dev/null >/dev/null 2>&1 || status=$?
"$wine" taskkill /f /im notepad.exe </dev/null >/dev/null 2>&1 || true
check "--settings makes the options file from the template, with Windows line ends" \
  "0 all lines end in CR LF
# unit = μSv/h
# alert-above = 0.5
# mqtt = mqtt://dosebridge@homeassistant.local" \
  "$status $( [ -f "$settings" ] && { grep -qv $'\r$' "$settings" && echo "some lines end in LF alone" || echo "all lines end in CR LF"; } || echo "no file")
$(tr -d '\r' <"$settings" 2>/dev/null | grep -E '^# (unit|alert-above|mqtt) = ')"
printf 'unit = mSv/h\r\n' >"$stage/kept.conf"
cp "$stage/kept.conf" "$settings"
"$wine" "$instdir_win\\dosebridge-tray.exe" --settings </dev/null >/dev/null 2>&1 || true
"$wine" taskkill /f /im notepad.exe </dev/null >/dev/null 2>&1 || true
check "--settings leaves a file that is there as it is" "same" "$(cmp -s "$stage/kept.conf" "$settings" && echo same || echo changed)"
rm -f "$settings"
start_tray
wait_listening 5000 && wait_listening 5001
printf '# my settings\r\nunit = μSv/h\r\nalert-abov = 0.5\r\n' >"$settings"
bad_words="dosebridge: keeper: $settings_win:3: unknown option \"alert-abov\""
check "a bad options file: the tray restarts the keeper, and its tooltip names the file and line" \
  "$bad_words" "$(wait_state 'keeper\.conf:3:')"
check "... and no keeper runs on the bad file" "none runs" \
  "$( [ -z "$(pids_of "$keeper_win")" ] && echo "none runs" || echo "one runs")"
printf '# my settings\r\nunit = μSv/h\r\nalert-above = 0.5\r\n' >"$settings"
unit=none
if wait_listening 5001; then
  unit=$(curl -s "http://$(our_address 5001)/api/status" | python3 -c 'import json, sys; print(json.load(sys.stdin)["Unit"])' 2>&1)
fi
check "the mended file: the keeper runs again with no user action, with the file's unit" "μSv/h" "$unit"
check "... and the tooltip no longer names the file" "yes" \
  "$(for _ in $(seq 300); do state=$(tray_state); [[ $state != *keeper.conf* ]] && break; sleep 0.2; done
    [[ $state != *keeper.conf* ]] && echo yes || echo "no: $state")"
"$wine" "$instdir_win\\dosebridge-tray.exe" --quit </dev/null >/dev/null 2>&1 || true
wait $tray 2>/dev/null || true
rm -f "$settings"

# --- Alerts as Windows notifications, and the tooltip of a current reading.
# A log that flaps around the threshold, dated now: the keeper's first poll
# gives one notification (the start still on, and those that came and went
# summed up), an end another; the tray reads the keeper's status every few
# seconds and shows each once. It names each notification in its debug
# output, which debug_output_listen.exe hears as DebugView would.
tray_alert_checks() {
  local serial="0a 1e 27 00 00 00 01" readings=() listener keeper_url now i
  # The simulator's script: its serial, and an entry for each "time:value" of ${readings[@]}.
  write_sim() {
    { echo "serial $serial"
      python3 -c 'import sys
for i, reading in enumerate(sys.argv[1:]):
    t, value = reading.split(":"); t = int(t); word = round(float(value) * 100)
    raw = [0, 1, i + 1] + [t >> 8 * k & 255 for k in range(4)] + [word & 255, word >> 8, 4] + [0] * 5
    print("entry %d %s" % (i, " ".join("%02x" % b for b in raw)))' "${readings[@]}"
    } >"$stage/sim.conf"
  }
  # Hourly, the newest a little over 5 minutes ago.
  now=$(date +%s) i=7
  for value in 0.1 0.2 0.1 0.2 0.1 0.22 0.12 0.25; do readings+=("$((now - 310 - 3600 * i)):$value"); i=$((i - 1)); done
  shown() { grep -c '^dosebridge-tray: notification: ' "$stage/debug.out" || true; }
  poll_now() { curl -s -o /dev/null -X POST "$keeper_url/api/poll"; }
  check_state() {  # $1 label, $2 a pattern that the tooltip comes to match
    local state
    state=$(wait_state "$2")
    check "$1" "yes" "$([[ $state =~ $2 ]] && echo yes || echo "no: $state")"
  }
  "$wine" build/windows/tests/windows/debug_output_listen.exe >"$stage/debug.out" 2>&1 </dev/null & listener=$!; pids+=($listener)
  for _ in $(seq 100); do grep -qs '^listening' "$stage/debug.out" && break; sleep 0.1; done
  mkdir -p "$(dirname "$settings")"
  printf 'unit = mR/h\r\nalert-above = 0.15\r\n' >"$settings"
  write_sim
  start_tray
  wait_listening 5000 && wait_listening 5001
  keeper_url=http://$(our_address 5001)
  # The keeper's first poll may have come before the service listened.
  poll_now
  check_state "an alert at a current reading: the tooltip names the reading, its age and the threshold" \
    '^dosebridge: Radiation alert: 0\.25 mR/h, [5-9] minutes ago \(threshold 0\.15 mR/h\)$'
  for _ in $(seq 300); do [ "$(shown)" -ge 1 ] && break; sleep 0.1; done
  # The episode ends with a reading below the threshold.
  readings+=("$(($(date +%s) - 60)):0.1")
  write_sim
  poll_now
  check_state "the end: the tooltip says the reading and its age" '^dosebridge: 0\.1 mR/h, [1-4] minutes? ago$'
  for _ in $(seq 300); do [ "$(shown)" -ge 2 ] && break; sleep 0.1; done
  # One more reading, after the tray has read the status again and again.
  readings+=("$(($(date +%s) - 60)):0.11")
  write_sim
  poll_now
  check_state "a reading after the end: the tooltip follows" '^dosebridge: 0\.11 mR/h, [1-4] minutes? ago$'
  check "the tray showed one notification for the first poll and one for the end, each once" \
    "dosebridge-tray: notification: Radiation alert: 0a1e2700000001: 0.25 mR/h at @, above 0.15 mR/h
While the keeper was away: 3 episodes above 0.15 mR/h, the highest 0.22 mR/h at @.
dosebridge-tray: notification: Radiation alert over: 0a1e2700000001: 0.1 mR/h at @, back below the alert threshold" \
    "$(tr -d '\r' <"$stage/debug.out" | grep -v '^listening' | sed -E 's/[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2} UTC/@/g')"
  "$wine" "$instdir_win\\dosebridge-tray.exe" --quit </dev/null >/dev/null 2>&1 || true
  wait $tray 2>/dev/null || true
  kill $listener 2>/dev/null; wait $listener 2>/dev/null || true
  rm -f "$settings"
  printf 'serial 01 23 45 67 89 ab cd\nlog 180\n' >"$stage/sim.conf"
}
tray_alert_checks

# The end of the session (logoff) stops all three; wineboot then logs on
# again, and the Run value starts the tray anew.
start_tray
wait_listening 5000 && wait_listening 5001
old_programs="$(pids_of "$service_win") $(pids_of "$keeper_win")"
"$wine" wineboot --end-session </dev/null >/dev/null 2>&1 || true
ended=timeout
for _ in $(seq 300); do kill -0 $tray 2>/dev/null || { ended=ended; break; }; sleep 0.1; done
for _ in $(seq 300); do
  left=""
  for p in $old_programs; do kill -0 "$p" 2>/dev/null && left="$left $p"; done
  [ -z "$left" ] && break
  sleep 0.1
done
outcome="$ended $([ -z "$left" ] && echo "both programs gone" || echo "left:$left")"
check "the end of the session stops the tray and both programs" "ended both programs gone" "$outcome"
[ "$outcome" = "ended both programs gone" ] || prefix_processes
wait $tray 2>/dev/null || true
tray_win=$instdir_win'\dosebridge-tray.exe'
autostarted=no
for _ in $(seq 600); do
  if [ -n "$(pids_of "$tray_win")" ] && listening 5000 && listening 5001; then autostarted=yes; break; fi
  sleep 0.1
done
check "at the next logon the Run value starts the tray, and the tray both programs" "yes" "$autostarted"
"$wine" "$tray_win" --quit </dev/null >/dev/null 2>&1 || true
check "--quit stops the tray started at logon" "gone gone gone" \
  "$(wait_gone "$tray_win") $(wait_gone "$service_win") $(wait_gone "$keeper_win")"

# --- An upgrade over an install whose start at logon was turned off keeps it
# off; the tray that ran before the upgrade runs again after it.
"$wine" reg delete "$run_key" /v dosebridge /f </dev/null >/dev/null 2>&1 || true
start_tray
wait_listening 5000 && wait_listening 5001
status=0
"$wine" "$(winpath "$installer")" /S >"$stage/setup.out" 2>&1 </dev/null || status=$?
check "an upgrade succeeds and keeps the start at logon off" "0 absent" "$status $(reg_value "$run_key" dosebridge)"
old_tray=ended
for _ in $(seq 300); do kill -0 $tray 2>/dev/null || break; sleep 0.1; done
kill -0 $tray 2>/dev/null && old_tray=running
wait $tray 2>/dev/null || true
again=no
for _ in $(seq 600); do
  if [ -n "$(pids_of "$tray_win")" ] && listening 5000 && listening 5001; then again=yes; break; fi
  sleep 0.1
done
check "a silent upgrade stops the running tray and starts it again, and it both programs" \
  "ended yes" "$old_tray $again"
"$wine" "$tray_win" --quit </dev/null >/dev/null 2>&1 || true
check "... and --quit stops the tray that the upgrade started" "gone gone gone" \
  "$(wait_gone "$tray_win") $(wait_gone "$service_win") $(wait_gone "$keeper_win")"

# --- The uninstall from Apps & features, cancelled: uninstall.exe waits for
# the user's answer, then says that it was cancelled (exit status 1) and
# removes nothing.
"$wine" "$instdir_win\\uninstall.exe" </dev/null >/dev/null 2>&1 & uninstaller=$!; pids+=($uninstaller)
timeout 60 xdotool search --sync --name '^dosebridge Uninstall$' >/dev/null 2>&1 || true
# Escape is Cancel; a key that comes before the page is ready goes nowhere.
for _ in $(seq 30); do kill -0 $uninstaller 2>/dev/null || break; xdotool key Escape; sleep 1; done
kill -0 $uninstaller 2>/dev/null && kill -KILL $uninstaller
status=0
wait $uninstaller || status=$?
check "a cancelled uninstall says so (1) and leaves every file and the entry" \
  "1 $( (cd "$staged" && find . -type f; echo ./uninstall.exe; echo ./uninstall-steps.exe) | sort | tr '\n' ' ')dosebridge" \
  "$status $( (cd "$instdir" 2>/dev/null && find . -type f) | sort | tr '\n' ' ')$(reg_value "$uninstall_key" DisplayName)"
# --- (end of the block on the cancelled uninstall)

# --- The silent uninstall stops a running tray and leaves only the readings.
start_tray
wait_listening 5000 && wait_listening 5001
no_device="dosebridge: No dosimeter found: is it plugged in?"
check "with the real hidapi.dll, the tray says that no dosimeter is found" "$no_device" \
  "$(wait_state "^$no_device\$")"
# --- uninstall.exe /S has finished when it returns. Right then the folder, the
# Start menu entry, the start at logon and the entry among the installed
# programs are gone, and Temp holds nothing new but uninstall.exe's own file
# and the copy that deletes it once that program has ended (Windows lets no
# running program delete its own file); both go a moment later.
"$wine" reg add "$run_key" /v dosebridge /d "\"$instdir_win\\dosebridge-tray.exe\"" /f </dev/null >/dev/null 2>&1
temp=$("$wine" winepath -u "$("$wine" cmd /c echo %TEMP% </dev/null 2>/dev/null | tr -d '\r')" </dev/null 2>/dev/null)
temp_before=$(ls -A "$temp")
status=0
"$wine" "$instdir_win\\uninstall.exe" /S </dev/null >/dev/null 2>&1 || status=$?
at_return="$status $([ -e "$instdir" ] && echo "left:" $(cd "$instdir" && find . -mindepth 1 | sort) || echo gone) \
$([ -e "$start_menu/dosebridge.lnk" ] && echo left || echo gone) $(reg_value "$run_key" dosebridge) \
$("$wine" reg query "$uninstall_key" </dev/null >/dev/null 2>&1 && echo left || echo absent)"
temp_new=$(comm -13 <(echo "$temp_before") <(ls -A "$temp") | grep -vxE 'dosebridge-uninstall(ed)?-[0-9]+\.exe' || true)
check "uninstall.exe /S has finished when it returns: the folder, the shortcut, the start at logon and the entry are gone" \
  "0 gone gone absent absent" "$at_return"
check "... and Temp holds nothing new but uninstall.exe's own file and its remover" "" "$temp_new"
for _ in $(seq 100); do [ "$(ls -A "$temp")" = "$temp_before" ] && break; sleep 0.1; done
check "... which are gone a moment later" "$temp_before" "$(ls -A "$temp")"
# --- (end of the block on uninstall.exe /S)
ended=timeout
for _ in $(seq 300); do kill -0 $tray 2>/dev/null || { ended=ended; break; }; sleep 0.1; done
check "uninstalling stops the tray and both programs" "ended gone gone" \
  "$ended $(wait_gone "$service_win") $(wait_gone "$keeper_win")"
check "uninstalling leaves the readings" "yes" \
  "$([ -f "$local_app_data/dosebridge/readings.sqlite3" ] && echo yes || echo no)"

[ $failures -eq 0 ] && echo "windows installer ok"
exit $failures
