#!/bin/bash
# Runs bench_update.exe against the tests' local server (signing with the build's test key), after
# timing curl's download of the same 50 MB file from it: the baseline the benchmark compares with.
#   bench_update.sh <bench_update.exe> <build folder>
set -euo pipefail
exe="$1"
key="$2/update-test-key/private.pem"
root="$(cd "$(dirname "$0")/../.." && pwd)"
cat > "$exe.inner.sh" <<'INNER'
#!/bin/bash
set -euo pipefail
root_unix="$(winepath -u "$DW_TEST_HTTP_ROOT" 2>/dev/null)"
head -c $((50 * 1024 * 1024)) /dev/urandom > "$root_unix/big.bin"
best=""
for _ in 1 2 3 4 5; do
  t="$(curl -s -o "$root_unix/curl.bin" -w '%{time_total}' "http://127.0.0.2:$DW_TEST_HTTP_PORT/big.bin")"
  best="$best $t"
done
rm -f "$root_unix/curl.bin"
DW_BENCH_CURL_SECONDS="$(echo $best | tr ' ' '\n' | sort -n | sed -n 3p)"
export DW_BENCH_CURL_SECONDS
cd "$(dirname "$1")"
wine "$1"
INNER
chmod +x "$exe.inner.sh"
DW_HTTP_PROGRAM_RUNNER="$exe.inner.sh" "$root/tests/update/with_http_server.sh" "$exe" "$key"
