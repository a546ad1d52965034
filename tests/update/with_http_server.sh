#!/bin/bash
# Runs a Windows test program against a local HTTP server (http_server.py) serving a fresh folder.
# The program finds the server's port in DW_TEST_HTTP_PORT and the served folder, as a Windows
# path, in DW_TEST_HTTP_ROOT.
set -euo pipefail
program="$1"
server="$(dirname "$0")/http_server.py"
work="$(mktemp -d)"
python3 "$server" "$work" > "$work.port" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work" "$work.port"' EXIT
for _ in $(seq 100); do
  [ -s "$work.port" ] && break
  sleep 0.1
done
DW_TEST_HTTP_PORT="$(head -n 1 "$work.port")"
DW_TEST_HTTP_ROOT="Z:${work//\//\\}"
export DW_TEST_HTTP_PORT DW_TEST_HTTP_ROOT
cd "$(dirname "$program")"
wine "$program"
