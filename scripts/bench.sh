#!/bin/bash
# Builds the suite and runs every benchmark (bench_*.exe) under Wine, or those whose name matches $1.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${DW_BUILD_DIR:-$root/build}"
DW_BUILD_DIR="$build" "$root/scripts/build.sh"
export WINEPREFIX="$build/wineprefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
"$root/scripts/wine-prefix.sh" "$WINEPREFIX"
trap '"$root/scripts/wine-stop.sh" "$WINEPREFIX"' EXIT
find "$build/bench" -name "bench_*${1:-}*.exe" | sort | while read -r exe; do
  (cd "$(dirname "$exe")" && wine "$exe")
done
