#!/bin/bash
# Runs a Windows test program against a local HTTP server (http_server.py) serving a fresh folder,
# and Debian's tinyproxy in front of it asking for basic authentication. The program finds the
# server's port in DW_TEST_HTTP_PORT, the served folder as a Windows path in DW_TEST_HTTP_ROOT, and
# the proxy's port and credentials in DW_TEST_PROXY_PORT, DW_TEST_PROXY_USER, DW_TEST_PROXY_PASSWORD.
# With a private key as second argument, the server signs what it serves as "<file>.sig".
set -euo pipefail
program="$1"
signing_key="${2:-}"
server="$(dirname "$0")/http_server.py"
work="$(mktemp -d)"
python3 "$server" "$work" $signing_key > "$work.port" &
pid=$!
proxy_pid=""
trap 'kill "$pid" $proxy_pid 2>/dev/null || true; rm -rf "$work" "$work.port" "$work.proxy.conf"' EXIT
for _ in $(seq 100); do
  [ -s "$work.port" ] && break
  sleep 0.1
done
DW_TEST_HTTP_PORT="$(head -n 1 "$work.port")"
DW_TEST_HTTP_ROOT="Z:${work//\//\\}"
export DW_TEST_HTTP_PORT DW_TEST_HTTP_ROOT

DW_TEST_PROXY_PORT="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
DW_TEST_PROXY_USER="dwtest"
DW_TEST_PROXY_PASSWORD="pr0xy-$RANDOM"
cat > "$work.proxy.conf" <<CONF
Port $DW_TEST_PROXY_PORT
Listen 127.0.0.1
Timeout 60
MaxClients 20
Allow 127.0.0.1
BasicAuth $DW_TEST_PROXY_USER $DW_TEST_PROXY_PASSWORD
ConnectPort $DW_TEST_HTTP_PORT
CONF
if [ "$(id -u)" -eq 0 ]; then printf 'User nobody\nGroup nogroup\n' >> "$work.proxy.conf"; fi
tinyproxy -d -c "$work.proxy.conf" >/dev/null 2>&1 &
proxy_pid=$!
for _ in $(seq 100); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1', $DW_TEST_PROXY_PORT), 0.2)" 2>/dev/null && break
  sleep 0.1
done
export DW_TEST_PROXY_PORT DW_TEST_PROXY_USER DW_TEST_PROXY_PASSWORD
cd "$(dirname "$program")"
# A benchmark may run the program through a script of its own (DW_HTTP_PROGRAM_RUNNER <program>).
if [ -n "${DW_HTTP_PROGRAM_RUNNER:-}" ]; then
  "$DW_HTTP_PROGRAM_RUNNER" "$program"
else
  wine "$program"
fi
