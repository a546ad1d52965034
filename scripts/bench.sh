#!/bin/bash
# Builds the suite and runs every benchmark (bench_*.exe) under Wine, or those whose name matches $1:
# the x86_64 build's in a 64-bit prefix, and the i686 build's in a 32-bit prefix where this machine
# runs 32-bit code; on a virtual display when there is no real one, since some benchmarks show windows.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${DW_BUILD_DIR:-$root/build}"
if [ -z "${DW_BENCH_INNER:-}" ]; then
  DW_BUILD_DIR="$build" "$root/scripts/build.sh"
  if [ -z "${DISPLAY:-}" ]; then
    exec env DW_BENCH_INNER=1 DW_BUILD_DIR="$build" xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
  fi
fi

run_benchmarks() {  # <arch> <winearch>
  local out="$build/$1"
  export WINEPREFIX="$out/wineprefix" WINEARCH="$2" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  "$root/scripts/wine-prefix.sh" "$WINEPREFIX" "$2"
  echo "bench: $1"
  find "$out/bench" -name "bench_*${pattern}*.exe" | sort | while read -r exe; do
    # A benchmark that needs more than Wine (a local server, a Linux-side baseline) has a script
    # beside its source of the same name.
    runner="$(find "$root/bench" -name "$(basename "$exe" .exe).sh" | head -n 1)"
    if [ -n "$runner" ]; then
      "$runner" "$exe" "$out"
    else
      (cd "$(dirname "$exe")" && wine "$exe")
    fi
  done
  "$root/scripts/wine-stop.sh" "$WINEPREFIX"
}

pattern="${1:-}"
(PATH="$root/scripts/wine64:$PATH" run_benchmarks x86_64 win64)
if why="$("$root/scripts/runs-32bit.sh")"; then
  run_benchmarks i686 win32
else
  echo "bench: the i686 benchmarks were skipped: this machine cannot run 32-bit x86 code ($why)"
fi
