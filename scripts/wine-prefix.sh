#!/bin/sh
# Creates the tests' 32-bit Wine prefix when it is missing and starts its wineserver and system
# processes with their output sent to /dev/null: started by the first test program instead, they
# would inherit its output pipe and ctest would wait on them after the test ended.
set -eu
prefix="$1"
export WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$prefix"
  wineboot -i </dev/null >/dev/null 2>&1
  wineserver -w
  # A crashing test program must end (and fail its test), not wait in the crash debugger.
  wine reg.exe add "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug" /v Debugger /d "" /f \
    </dev/null >/dev/null 2>&1
  wine reg.exe add "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug" /v Auto /d 1 /f \
    </dev/null >/dev/null 2>&1
  wineserver -w
fi
# The server stays until the cleanup test stops it (scripts/wine-stop.sh).
wineserver -p </dev/null >/dev/null 2>&1 || true  # already running: keep it
wine cmd.exe /c exit </dev/null >/dev/null 2>&1
test -f "$prefix/system.reg"
