#!/bin/sh
# Runs a test program in the prefix with a fresh wineserver: the running server, and with it every
# program that a test before this one left behind (a test that timed out leaves its programs
# running), is ended first, and the server and system processes start again. When the program has
# ended, so does everything it left running: a left-over program that inherited the test's output
# would otherwise keep the harness waiting for the end of that output until its time-out. Only for
# tests that run alone, as it ends whatever else runs in the prefix.
#   wine-fresh.sh <prefix> <win32|win64> <program> [arguments...]
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
prefix="$1"
arch="$2"
shift 2
WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
WINEPREFIX="$prefix" wineserver -w 2>/dev/null || true
"$here/wine-prefix.sh" "$prefix" "$arch" || { echo "wine-fresh.sh: the prefix $prefix is not ready" >&2; exit 1; }
export WINEPREFIX="$prefix" WINEARCH="$arch"
status=0
"$here/wine-run.sh" "$@" || status=$?
[ "$status" -eq 0 ] || echo "wine-fresh.sh: $1 ended with exit code $status" >&2
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
exit "$status"
