#!/bin/bash
# Runs bench_console_update.exe against the tests' local server, which signs the update list with
# the build's test key.
#   bench_console_update.sh <bench_console_update.exe> <build folder>
set -euo pipefail
exe="$1"
key="$2/update-test-key/private.pem"
root="$(cd "$(dirname "$0")/../.." && pwd)"
"$root/tests/update/with_http_server.sh" "$exe" "$key"
