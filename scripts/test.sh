#!/bin/bash
# Installs what is missing, builds the suite and runs every test under Wine (on a virtual display
# when there is no real one).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${DW_BUILD_DIR:-$root/build}"

DW_BUILD_DIR="$build" "$root/scripts/build.sh"

cd "$build"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j2 "$@"
fi
exec ctest --output-on-failure -j2 "$@"
