#!/bin/sh
# Runs a test program in the prefix beside a program that is stopped as a whole (SIGSTOP to its
# Unix process), so that it takes no calls from the system, as a hung program; lets it go on and
# ends the prefix's programs afterwards. Only for tests that run alone.
#   with_stopped_process.sh <prefix> <win32|win64> <program> [arguments...]
set -eu
here="$(cd "$(dirname "$0")/../../scripts" && pwd)"
prefix="$1"
arch="$2"
shift 2
WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
WINEPREFIX="$prefix" wineserver -w 2>/dev/null || true
"$here/wine-prefix.sh" "$prefix" "$arch"
export WINEPREFIX="$prefix" WINEARCH="$arch"
# Notepad: a program of the prefix that runs until it is closed (the tests run on a display).
wine notepad.exe </dev/null >/dev/null 2>&1 &
stopped=""
for _ in $(seq 1 100); do
  stopped="$(pgrep -n -f "notepad.exe" || true)"
  [ -n "$stopped" ] && break
  sleep 0.1
done
if [ -z "$stopped" ]; then
  echo "with_stopped_process.sh: the program to stop did not start" >&2
  exit 1
fi
sleep 1  # past its start-up, so that it is a running program that hangs
kill -STOP "$stopped"
status=0
DW_STOPPED_PROCESS="$stopped" "$here/wine-run.sh" "$@" || status=$?
kill -CONT "$stopped" 2>/dev/null || true
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
exit "$status"
