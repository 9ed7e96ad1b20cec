#!/usr/bin/env bash
# Runs a command in a network namespace of its own, with only loopback up, so
# that the tests' fixed ports (5000 and 5001) are theirs even while the user's
# own dosebridge and keeper listen on the machine's. Root gets the namespace
# from `unshare -n`, a user from `unshare -rn`. Where neither works, the
# command runs on the machine's network, and only if the ports are free.
#   scripts/private-network.sh COMMAND [ARG...]
set -euo pipefail
if [ "${DOSEBRIDGE_PRIVATE_NETWORK:-}" = 1 ]; then exec "$@"; fi
if [ "$(id -u)" -eq 0 ]; then flags=(--net); else flags=(--map-root-user --net); fi
if unshare "${flags[@]}" ip link set lo up 2>/dev/null; then
  exec unshare "${flags[@]}" env DOSEBRIDGE_PRIVATE_NETWORK=1 \
    bash -c 'ip link set lo up && exec "$@"' private-network "$@"
fi
for port in 5000 5001; do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    echo "tests: port $port is taken by another program (a running dosebridge?), and no network" \
      "namespace of our own can be made here: stop it and run the tests again" >&2
    exit 1
  fi
done
exec "$@"
