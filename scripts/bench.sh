#!/bin/bash
# Builds the suite and runs every benchmark (bench_*.exe) under Wine, or those whose name matches $1.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${DW_BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake" >/dev/null
cmake --build "$build"
export WINEPREFIX="$build/wineprefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
"$root/scripts/wine-prefix.sh" "$WINEPREFIX"
trap '"$root/scripts/wine-stop.sh" "$WINEPREFIX"' EXIT
find "$build/bench" -name "bench_*${1:-}*.exe" | sort | while read -r exe; do
  (cd "$(dirname "$exe")" && wine "$exe")
done
