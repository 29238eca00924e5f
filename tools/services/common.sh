# Shared by the service scripts: where their state lives and how to pick a port.
# QOR_SERVICES_DIR holds one folder per service (data, config, logs, pid) and
# an .env file per service that the tests source.
QOR_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
QOR_SERVICES_DIR="${QOR_SERVICES_DIR:-$QOR_ROOT/build/services}"
mkdir -p "$QOR_SERVICES_DIR"

# First port from $1 upwards that nothing listens on (127.0.0.1 only).
free_port() {
  local p=$1
  while (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; do p=$((p + 1)); done
  echo "$p"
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
