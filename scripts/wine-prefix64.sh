#!/bin/sh
# Creates the tests' 64-bit Wine prefix when it is missing and starts its wineserver and system
# processes with their output sent to /dev/null (see wine-prefix.sh). The suite's 32-bit programs
# run in it under WoW64, where the core library takes its driver mode.
set -eu
prefix="$1"
export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$prefix"
  wineboot -i </dev/null >/dev/null 2>&1
  wineserver -w
  # A crashing test program must end (and fail its test), not wait in the crash debugger; both
  # views of the registry carry the setting, as 32-bit programs read the WoW64 one.
  for view in 64 32; do
    wine reg.exe add "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug" /v Debugger /d "" /f \
      /reg:$view </dev/null >/dev/null 2>&1
    wine reg.exe add "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug" /v Auto /d 1 /f \
      /reg:$view </dev/null >/dev/null 2>&1
  done
  wineserver -w
fi
# The server stays until the cleanup test stops it (scripts/wine-stop.sh with this prefix).
wineserver -p </dev/null >/dev/null 2>&1 || true  # already running: keep it
wine cmd.exe /c exit </dev/null >/dev/null 2>&1
grep -q '^#arch=win64' "$prefix/system.reg"
