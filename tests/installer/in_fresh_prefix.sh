#!/bin/sh
# Runs a test program in a Wine prefix made for it alone, as a fresh Windows installation would be,
# and removes the prefix afterwards.
#   in_fresh_prefix.sh <prefix> <win32|win64> <program> [arguments...]
set -eu
root="$(cd "$(dirname "$0")/../.." && pwd)"
prefix="$1"
arch="$2"
shift 2
export WINEPREFIX="$prefix" WINEARCH="$arch"
if [ -d "$prefix" ]; then
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$prefix"
fi
"$root/scripts/wine-prefix.sh" "$prefix" "$arch"
status=0
wine "$@" || status=$?
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
rm -rf "$prefix"
exit "$status"
