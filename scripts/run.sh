#!/bin/bash
# Runs the suite: installs what is missing, builds it, puts the programs into an installation
# folder, and installs and starts the protection service in a Wine prefix of its own (on a virtual
# display when there is no real one). It runs until Ctrl+C (or for DW_RUN_SECONDS seconds), then
# the service is stopped and removed again.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${DW_BUILD_DIR:-$root/build}"

if [ -z "${DW_RUN_INNER:-}" ]; then
  DW_BUILD_DIR="$build" "$root/scripts/build.sh"
  if [ -z "${DISPLAY:-}" ]; then
    exec env DW_RUN_INNER=1 DW_BUILD_DIR="$build" xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
  fi
fi

# The i686 suite (the deliverables as shipped for 32-bit Windows) where this machine runs 32-bit code,
# else the x86_64 suite in a 64-bit prefix.
if "$root/scripts/runs-32bit.sh" >/dev/null; then
  arch=i686 winearch=win32
else
  arch=x86_64 winearch=win64
  export PATH="$root/scripts/wine64:$PATH"
fi
echo "run: the $arch suite"
out="$build/$arch"
install="$build/run-$arch/Vantrel DialWard"
mkdir -p "$install/Signatures" "$install/Logs" "$install/Quarantine"
cp "$out/service/vthost.exe" "$out/core/core.dll" "$out/hook/vthook.dll" \
   "$out/outside/engine/engine.dll" "$out/outside/quarantine/quarantine.dll" \
   "$out/outside/framework/vtframe.dll" "$install/"
if [ "$arch" = x86_64 ]; then
  # The 64-bit suite brings an injector of each bitness, and the 32-bit library for 32-bit programs.
  cp "$out/core/vtinject.exe" "$install/"
  cp "$build/i686/hook/vthook.dll" "$install/vthook32.dll"
  cp "$build/i686/core/vtinject.exe" "$install/vtinject32.exe"
fi
cp "$root"/outside/engine/Signatures/* "$install/Signatures/"

export WINEPREFIX="$build/run-$arch/wineprefix" WINEARCH="$winearch" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
"$root/scripts/wine-prefix.sh" "$WINEPREFIX" "$winearch"

stop() {
  echo "Stopping and removing the DialWard service."
  wine net.exe stop vtDialWard >/dev/null 2>&1 || true
  wine "$install/vthost.exe" /uninstall vtdialward SILENT >/dev/null 2>&1 || true
  "$root/scripts/wine-stop.sh" "$WINEPREFIX"
}
trap stop EXIT
trap 'exit 0' INT TERM

wine "$install/vthost.exe" /install vtdialward SILENT
for _ in $(seq 1 50); do
  wine sc.exe query vtDialWard | grep -q RUNNING && break
  sleep 0.2
done
wine sc.exe query vtDialWard
echo "DialWard protection service running from $install (Ctrl+C stops it)."
if [ -n "${DW_RUN_SECONDS:-}" ]; then
  sleep "$DW_RUN_SECONDS"
else
  while true; do sleep 3600; done
fi
