# Shared by the service scripts: where their state lives and how to pick a port.
# QOR_SERVICES_DIR holds one folder per service (data, config, logs, pid) and
# an .env file per service that the tests source.
QOR_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
QOR_SERVICES_DIR="${QOR_SERVICES_DIR:-$QOR_ROOT/build/services}"
mkdir -p "$QOR_SERVICES_DIR"

# Ports a service of this machine holds for itself, whether it listens on
# them now or not (a cluster's state-transfer ports listen only during a
# transfer): one folder per port, named by it, whose "owner" file names the
# service folder that took it. A reservation whose service folder is gone
# is free again.
QOR_PORT_RESERVATIONS="${QOR_PORT_RESERVATIONS:-${TMPDIR:-/tmp}/qor-service-ports}"
mkdir -p "$QOR_PORT_RESERVATIONS" 2>/dev/null || true

# Whether port $1 is reserved by a service other than $2 that still exists.
reserved_by_other() {
  local f="$QOR_PORT_RESERVATIONS/$1/owner" owner
  [[ -f $f ]] || return 1
  owner=$(cat "$f" 2>/dev/null)
  [[ $owner != "${2:-}" && -d $owner ]]
}

# First port from $1 upwards that nothing listens on (127.0.0.1 only) and no
# service but $2 (when given) reserved.
free_port() {
  local p=$1
  while (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || reserved_by_other "$p" "${2:-}"; do p=$((p + 1)); done
  echo "$p"
}

# Reserves the first free port from $1 upwards for the service folder $2
# and prints it (the reservation is taken atomically: two services started
# at the same moment never get one port).
reserve_port() {
  local p=$1 owner=$2
  for ((;; p++)); do
    p=$(free_port "$p" "$owner")
    if ! mkdir "$QOR_PORT_RESERVATIONS/$p" 2>/dev/null; then
      # A reservation of a service that is gone, or our own: taken (again).
      reserved_by_other "$p" "$owner" && continue
    fi
    echo "$owner" >"$QOR_PORT_RESERVATIONS/$p/owner"
    echo "$p"
    return 0
  done
}

# Gives back every port the service folder $1 reserved.
release_ports() {
  local d
  for d in "$QOR_PORT_RESERVATIONS"/*/; do
    [[ -f $d/owner && $(cat "$d/owner" 2>/dev/null) == "$1" ]] && rm -rf "$d"
  done
  return 0
}

random_secret() { head -c 18 /dev/urandom | base64 | tr -d '/+=' ; }

# Stops the process whose pid is in file $1, waiting up to $2 seconds (30)
# before killing it.
stop_pidfile() {
  local f=$1 wait=${2:-30} pid
  [[ -f $f ]] || return 0
  pid=$(cat "$f")
  if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq $((wait * 10))); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$f"
}
