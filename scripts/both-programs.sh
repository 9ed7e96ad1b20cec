# Sourced by scripts/run.sh (make run) and scripts/demo.sh (make demo): runs the
# service and the keeper side by side in the foreground, names the viewer's
# address once both answer, and stops both on Ctrl-C. The caller sets:
#   task          the command it serves, for messages ("make run")
#   service_cmd   the service's command line (an array)
#   keeper_cmd    the keeper's command line (an array)
#   work          a folder for the service's error output
#   greet         a function that prints what to open, once both answer
# then calls: refuse_taken_ports; run_both_programs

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
  echo "$task: port $1 is taken by another program, and the $2 needs it." >&2
  echo "If it is an installed dosebridge, it already runs: open http://localhost:$keeper_port," >&2
  echo "or stop it with 'systemctl --user stop dosebridge-keeper dosebridge'." >&2
  echo "Otherwise stop that program (another 'make run' or 'make demo', say), then run '$task' again." >&2
  exit 1
}

refuse_taken_ports() {
  if listening $service_port; then port_taken $service_port "dosebridge service"; fi
  if listening $keeper_port; then port_taken $keeper_port "keeper's viewer"; fi
}

run_both_programs() {
  mkdir -p "$work"
  # Each program in a session of its own, out of reach of the terminal's
  # Ctrl-C: this script stops them, each with one signal, once.
  # The service is silent unless it fails; its one line is shown then.
  setsid "${service_cmd[@]}" 2>"$work/service.err" &
  service=$!
  setsid "${keeper_cmd[@]}" &
  keeper=$!
  trap 'kill $service $keeper 2>/dev/null; wait 2>/dev/null' EXIT
  trap 'exit 0' INT TERM HUP

  local deadline=$((SECONDS + start_limit_s))
  until answers $service_port "/GetDeviceInfo?callback=f" && answers $keeper_port /metrics; do
    if ! kill -0 $service 2>/dev/null; then
      cat "$work/service.err" >&2
      grep -q "in use" "$work/service.err" && port_taken $service_port "dosebridge service"
      echo "$task: dosebridge stopped at start." >&2
      exit 1
    fi
    if ! kill -0 $keeper 2>/dev/null; then
      echo "$task: dosebridge-keeper stopped at start (see above; is port $keeper_port taken?)." >&2
      exit 1
    fi
    if ((SECONDS >= deadline)); then
      echo "$task: the programs did not answer within $start_limit_s s." >&2
      exit 1
    fi
    sleep 0.1
  done

  echo
  greet
  echo "Stop both with Ctrl-C."
  echo
  wait -n $service $keeper
  echo "$task: one of the programs stopped; stopping the other." >&2
  exit 1
}
