#!/bin/bash
# Installs what is missing, builds both suites and runs their tests under Wine (on a virtual display
# when there is no real one): the x86_64 suite in a 64-bit prefix on every machine, and the i686
# suite where the machine runs 32-bit code. Arguments go to ctest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${DW_BUILD_DIR:-$root/build}"

if [ -z "${DW_TEST_INNER:-}" ]; then
  DW_BUILD_DIR="$build" "$root/scripts/build.sh"
  if [ -z "${DISPLAY:-}" ]; then
    exec env DW_TEST_INNER=1 DW_BUILD_DIR="$build" xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
  fi
fi

status=0
echo "test: x86_64 suite (64-bit prefix)"
(cd "$build/x86_64" && ctest --output-on-failure -j2 "$@") || status=1
if why="$("$root/scripts/runs-32bit.sh")"; then
  echo "test: i686 suite (32-bit prefix, and a 64-bit one for the WOW64 tests)"
  (cd "$build/i686" && ctest --output-on-failure -j2 "$@") || status=1
else
  echo "test: the i686 suite was SKIPPED: this machine cannot run 32-bit x86 code ($why)"
fi
exit $status
