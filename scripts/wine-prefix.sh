#!/bin/sh
# Creates a test Wine prefix when it is missing and starts its wineserver and system processes with
# their output sent to /dev/null: started by the first test program instead, they would inherit its
# output pipe and ctest would wait on them after the test ended.
#   wine-prefix.sh <prefix> [win32|win64]
# A win64 prefix runs the suite's 32-bit programs under WoW64, where the core takes its driver mode.
set -eu
prefix="$1"
arch="${2:-win32}"
export WINEPREFIX="$prefix" WINEARCH="$arch" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
views="32"
[ "$arch" = win64 ] && views="64 32"
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$prefix"
  wineboot -i </dev/null >/dev/null 2>&1
  wineserver -w
  # A crashing test program must end (and fail its test), not wait in the crash debugger; on win64
  # both views of the registry carry the setting, as 32-bit programs read the WoW64 one.
  for view in $views; do
    wine reg.exe add "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug" /v Debugger /d "" /f \
      /reg:$view </dev/null >/dev/null 2>&1
    wine reg.exe add "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug" /v Auto /d 1 /f \
      /reg:$view </dev/null >/dev/null 2>&1
  done
  wineserver -w
fi
# The portable-installation test's removable drive R:, a folder beside the prefix that Wine reports
# as a floppy drive. Wine reads the drive types as it starts, so the server is let go first.
if [ ! -e "$prefix/dosdevices/r:" ]; then
  removable="$(cd "$prefix/.." && pwd)/removable-drive"
  mkdir -p "$removable"
  ln -s "$removable" "$prefix/dosdevices/r:"
  wine reg.exe add 'HKLM\Software\Wine\Drives' /v r: /d floppy /f </dev/null >/dev/null 2>&1
  wineserver -k || true
  wineserver -w
fi
# The server stays until the cleanup test stops it (scripts/wine-stop.sh).
# When the first program fails (a server that was told to end just before may still have been on
# its way out), the server is ended and started once more.
start_server() {
  wineserver -p </dev/null >/dev/null 2>&1 || true  # already running: keep it
  wine cmd.exe /c exit </dev/null >/dev/null 2>&1
}
if ! start_server; then
  echo "wine-prefix.sh: Wine could not start a program in $prefix; trying once more" >&2
  wineserver -k 2>/dev/null || true
  wineserver -w
  start_server || { echo "wine-prefix.sh: Wine cannot start a program in $prefix" >&2; exit 1; }
fi
test -f "$prefix/system.reg" || { echo "wine-prefix.sh: $prefix has no system.reg" >&2; exit 1; }
if [ "$arch" = win64 ] && ! grep -q '^#arch=win64' "$prefix/system.reg"; then
  echo "wine-prefix.sh: $prefix is not a 64-bit prefix" >&2
  exit 1
fi
