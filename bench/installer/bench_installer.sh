#!/bin/bash
# The setup's size against the zip of the files it installs (zip -9), then bench_installer.exe in a
# prefix of its own: the silent installation until the guard intercepts, against copying the same
# files.
#   bench_installer.sh <bench_installer.exe> <build folder>
set -euo pipefail
exe="$1"
out="$(cd "$2" && pwd)"
root="$(cd "$(dirname "$0")/../.." && pwd)"
setup="$out/DialWardSetup.exe"
stage="$out/installer/stage"
zipped="$(mktemp -d)/payload.zip"
(cd "$stage" && zip -9 -q -r "$zipped" . -x payload.nsh)
setup_bytes="$(stat -c %s "$setup")"
zip_bytes="$(stat -c %s "$zipped")"
rm -rf "$(dirname "$zipped")"
awk -v s="$setup_bytes" -v z="$zip_bytes" \
  'BEGIN { printf "setup size: zip -9 of the same files %d bytes, DialWardSetup.exe %d bytes, ratio %.2fx (goal <= 1.3x)\n", z, s, s / z }'

arch=win32
if [ "$(basename "$out")" = x86_64 ]; then arch=win64; fi
DW_SETUP_PROGRAM="$setup" DW_SETUP_STAGE="$stage" \
  "$root/tests/installer/in_fresh_prefix.sh" "$out/bench/installer/prefix" "$arch" "$exe"
