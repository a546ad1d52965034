#!/bin/bash
# Saves pictures of the console's and the wizard's pages and dialogs on virtual displays of 800 x 600
# and 1280 x 1024, to look at as a user would: build/screenshots/<width>x<height>/*.png. Builds the
# x86_64 suite first and runs it in its own 64-bit prefix.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${DW_BUILD_DIR:-$root/build}"
DW_ARCHS=x86_64 DW_BUILD_DIR="$build" "$root/scripts/build.sh"

export PATH="$root/scripts/wine64:$PATH"
export WINEPREFIX="$build/screenshots/wineprefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
"$root/scripts/wine-prefix.sh" "$WINEPREFIX" win64
suite="$build/x86_64/tests/console/suite"
wizard_suite="$build/x86_64/tests/wizard/suite"
# The update tests' local server, for the picture of the update page while it downloads.
served="$(mktemp -d)"
python3 "$root/tests/update/http_server.py" "$served" "$build/x86_64/update-test-key/private.pem" > "$served.port" &
server=$!
trap 'kill "$server" 2>/dev/null || true; rm -rf "$served" "$served.port"' EXIT
for _ in $(seq 100); do
  [ -s "$served.port" ] && break
  sleep 0.1
done
DW_TEST_HTTP_PORT="$(head -n 1 "$served.port")"
DW_TEST_HTTP_ROOT="Z:${served//\//\\}"
export DW_TEST_HTTP_PORT DW_TEST_HTTP_ROOT
for size in 800x600 1280x1024; do
  out="$build/screenshots/$size"
  rm -rf "$out"
  mkdir -p "$out"
  # Each size on a display of its own, with a fresh Wine session that takes its size.
  "$root/scripts/wine-stop.sh" "$WINEPREFIX"
  # The folder's Windows name is spelled out here: winepath would start the Wine session before the
  # display is there, and the console's window would then never show.
  # The session ends before its display does.
  # The wizard's pages follow the console's, in the same session.
  (cd "$suite" && xvfb-run -a -s "-screen 0 ${size}x24" \
    sh -c 'wine console_screens.exe "$1"; (cd "$3" && wine wizard_screens.exe "$1"); "$2" "$WINEPREFIX"' screens \
    "Z:${out//\//\\}" "$root/scripts/wine-stop.sh" "$wizard_suite")
  for picture in "$out"/*.bmp; do
    [ -e "$picture" ] || continue
    convert "$picture" "${picture%.bmp}.png" && rm "$picture"
  done
  echo "screenshots: $out"
done
"$root/scripts/wine-stop.sh" "$WINEPREFIX"
