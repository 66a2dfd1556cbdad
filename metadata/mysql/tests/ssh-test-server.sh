#!/usr/bin/env bash
# An SSH gateway for the tunnel tests: sshd on a free loopback port, run as an unprivileged user
# (the account running the tests, or "nobody" when that is root), with a host key and a client
# key made for the run. Only that user may log in, by the client key; forwarding is allowed.
#
#   ssh-test-server.sh start|stop STATE_DIR
#
# STATE_DIR receives: port, user, client_key (the private key the tests log in with) and
# host_key.pub. "stop" ends the sshd it started (by its pid) and removes its files.
set -euo pipefail

action=${1:?start or stop}
state=${2:?state folder}
mkdir -p "$state"
state=$(cd "$state" && pwd)
server_user=${ORVEX_SERVER_USER:-nobody}

as_server_user() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u "$server_user" -- "$@"; else "$@"; fi
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

stop() {
  if [ -f "$state/run_dir" ]; then
    local run
    run=$(cat "$state/run_dir")
    if [ -f "$run/sshd.pid" ]; then
      local pid
      pid=$(cat "$run/sshd.pid")
      if kill -0 "$pid" 2>/dev/null; then kill "$pid"; fi
    fi
    rm -rf "$run"
  fi
  rm -f "$state"/{port,user,client_key,host_key.pub,run_dir}
}

start() {
  stop
  local sshd=/usr/sbin/sshd
  [ -x "$sshd" ] || { echo "sshd not found (package openssh-server)" >&2; exit 1; }
  # The server user must reach every file, so they live in a temp folder of their own.
  local run user
  run=$(mktemp -d "${TMPDIR:-/tmp}/orvex-sshd.XXXXXX")
  echo "$run" > "$state/run_dir"
  if [ "$(id -u)" -eq 0 ]; then user=$server_user; else user=$(id -un); fi
  ssh-keygen -q -t ed25519 -N '' -f "$run/host_key" -C orvex-test-host
  ssh-keygen -q -t ed25519 -N '' -f "$run/client_key" -C orvex-test-client
  cp "$run/client_key.pub" "$run/authorized_keys"
  local port tries pid=
  for tries in 1 2 3; do
    port=$(free_port)
    cat > "$run/sshd_config" <<CONF
Port $port
ListenAddress 127.0.0.1
HostKey $run/host_key
PidFile $run/sshd.pid
AuthorizedKeysFile $run/authorized_keys
StrictModes no
UsePAM yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PubkeyAuthentication yes
AllowUsers $user
AllowTcpForwarding yes
PermitOpen any
X11Forwarding no
PermitTTY no
LogLevel VERBOSE
CONF
    if [ "$(id -u)" -eq 0 ]; then chown -R "$server_user" "$run"; fi
    chmod 700 "$run"
    as_server_user "$sshd" -f "$run/sshd_config" -E "$run/sshd.log" >/dev/null 2>&1 || true
    for _ in $(seq 1 100); do
      if [ -s "$run/sshd.pid" ]; then pid=$(cat "$run/sshd.pid"); break; fi
      sleep 0.1
    done
    if [ -n "$pid" ]; then break; fi
  done
  [ -n "$pid" ] || { cat "$run/sshd.log" >&2 || true; exit 1; }
  # The tests run as the invoking account: they get their own copy of the client key.
  cp "$run/client_key" "$state/client_key"
  chmod 600 "$state/client_key"
  cp "$run/host_key.pub" "$state/host_key.pub"
  echo "$user" > "$state/user"
  echo "$port" > "$state/port"
  echo "SSH test server ready on 127.0.0.1:$port for $user"
}

case "$action" in
  start) start ;;
  stop) stop ;;
  *) echo "unknown action: $action" >&2; exit 2 ;;
esac
