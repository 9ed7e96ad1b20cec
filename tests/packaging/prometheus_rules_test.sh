#!/usr/bin/env bash
# The shipped Prometheus rules: promtool accepts them, and given series of a
# keeper's metrics they fire the alerts expected, and only those.
#   tests/packaging/prometheus_rules_test.sh packaging/prometheus/dosebridge.rules.yml
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 path/to/dosebridge.rules.yml" >&2; exit 2; }
rules=$(readlink -f "$1")
tests=$(readlink -f "$(dirname "$0")/dosebridge_rules_test.yml")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# promtool finds the rule files beside the test file.
cp "$rules" "$work/dosebridge.rules.yml"
cp "$tests" "$work/dosebridge_rules_test.yml"
cd "$work"
promtool check rules dosebridge.rules.yml
promtool test rules dosebridge_rules_test.yml
