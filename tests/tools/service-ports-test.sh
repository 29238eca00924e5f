#!/usr/bin/env bash
# The test services' ports: every port a service reserves (a cluster's
# state-transfer ports included, which listen only during a transfer) is
# never handed to a second service of the machine, whatever port base both
# start from; a reservation goes with its service, or when its folder is gone.
#   service-ports-test.sh <tools/services/common.sh>
set -euo pipefail
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export QOR_PORT_RESERVATIONS="$work/reservations" QOR_SERVICES_DIR="$work/services"
# shellcheck source=/dev/null
source "$1"
fail() { echo "FAIL: $*" >&2; exit 1; }

first="$work/first" second="$work/second"
mkdir -p "$first" "$second"
base=$(free_port 45100)
# Two services from one base, the way two clusters started with the same
# default take their twelve ports each.
a=() b=()
p=$base
for _ in 1 2 3 4; do p=$(reserve_port "$p" "$first"); a+=("$p"); p=$((p + 1)); done
p=$base
for _ in 1 2 3 4; do p=$(reserve_port "$p" "$second"); b+=("$p"); p=$((p + 1)); done
for x in "${a[@]}"; do
  for y in "${b[@]}"; do [[ $x != "$y" ]] || fail "port $x handed to both services"; done
done
# Nothing listens on them, yet another service looking for a port passes them by.
[[ $(free_port "${a[0]}") != "${a[0]}" ]] || fail "a reserved port counted as free"
# The owner itself may take its own port again (a node started again).
[[ $(reserve_port "${a[0]}" "$first") == "${a[0]}" ]] || fail "the owner could not take its own port again"
# Given back: free for the next one.
release_ports "$first"
[[ $(free_port "${a[0]}") == "${a[0]}" ]] || fail "a released port stayed reserved"
# A service whose folder is gone leaves nothing reserved.
rm -rf "$second"
[[ $(free_port "${b[0]}") == "${b[0]}" ]] || fail "the reservation of a removed service stayed"
echo "service ports: ok"
