#!/bin/bash
# The demonstration: installs what is missing, builds the suite, makes a fresh Wine prefix, installs
# the suite there with its setup program (silently), starts the guard as a logon starts it, and
# runs a sample dialer that dials a premium-rate number. The guard's alert appears:
#   - on a real display (DISPLAY set), where you answer it;
#   - else on a virtual display, where this script saves a screenshot of the alert, answers "Deny"
#     itself, and says what happened.
# The suite then stays installed in that prefix for you to explore; the script prints how to start
# its programs. "--uninstall" removes it again at the end instead.
#   scripts/run.sh [--uninstall]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${DW_BUILD_DIR:-$root/build}"
uninstall=0
for argument in "$@"; do
  case "$argument" in
    --uninstall) uninstall=1 ;;
    *) echo "usage: scripts/run.sh [--uninstall]" >&2; exit 2 ;;
  esac
done

if [ -z "${DW_RUN_INNER:-}" ]; then
  DW_BUILD_DIR="$build" "$root/scripts/build.sh"
  if [ -z "${DISPLAY:-}" ]; then
    exec env DW_RUN_INNER=1 DW_RUN_VIRTUAL_DISPLAY=1 DW_BUILD_DIR="$build" \
      xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
  fi
fi
started_at=$(date +%s)

# The i686 suite (the deliverables as shipped for 32-bit Windows) where this machine runs 32-bit
# code, else the x86_64 suite in a 64-bit prefix.
if "$root/scripts/runs-32bit.sh" >/dev/null; then
  arch=i686 winearch=win32
else
  arch=x86_64 winearch=win64
  export PATH="$root/scripts/wine64:$PATH"
fi
out="$build/$arch"
demo="$build/demo-$arch"
export WINEPREFIX="$demo/wineprefix" WINEARCH="$winearch" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
say() { echo "demo: $*"; }

say "a fresh Windows ($arch suite, $winearch prefix) in $WINEPREFIX"
if [ -d "$WINEPREFIX" ]; then
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$WINEPREFIX"
fi
mkdir -p "$demo"
"$root/scripts/wine-prefix.sh" "$WINEPREFIX" "$winearch"

say "installing DialWard silently: DialWardSetup.exe /S"
if ! wine "$out/DialWardSetup.exe" /S </dev/null; then
  say "the setup failed; nothing more to show" >&2
  exit 1
fi
run_command="$(wine reg.exe query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Run' /v 'Vantrel DialWard' 2>/dev/null |
  tr -d '\r' | sed -n 's/.*REG_SZ[[:space:]]*//p')"
say "the setup registered the service and the logon command: $run_command"
program_folder="${run_command#\"}"
program_folder="${program_folder%%\\vtdwsentry.exe*}"

say "logging on: starting the guard as Windows starts the Run value"
guard_program="$(winepath -u "$program_folder\\vtdwsentry.exe")"
guard_arguments="${run_command##*\" }"
(cd "$(dirname "$guard_program")" && wine "$guard_program" $guard_arguments </dev/null >/dev/null 2>&1 &)
if ! wine "$out/demo/alert_watch.exe" protected 120; then
  say "the guard did not start protecting within 2 minutes" >&2
  exit 1
fi
say "the guard protects this Windows"

dialer_log="$demo/sample-dialer.log"
say "a dialer starts: sample_dialer.exe dials a premium-rate number through RasDialW"
wine "$out/demo/sample_dialer.exe" </dev/null >"$dialer_log" 2>&1 &
dialer=$!
if ! wine "$out/demo/alert_watch.exe" shown 120 | tr -d '\r' >"$demo/alert.txt"; then
  say "no alert appeared" >&2
  cat "$dialer_log" >&2
  exit 1
fi
say "the guard's alert is on the screen:"
cat "$demo/alert.txt"
screenshot=""
if [ -n "${DW_RUN_VIRTUAL_DISPLAY:-}" ]; then
  screenshot="$demo/alert.png"
  import -window root "$screenshot"
  say "screenshot of the alert: $screenshot"
  say "nobody is at this virtual screen: answering \"Deny\" and \"Ok\""
  wine "$out/demo/alert_watch.exe" deny
  answer="Deny"
else
  say "answer the alert on your screen (the demonstration waits up to 10 minutes)"
  wine "$out/demo/alert_watch.exe" answered 600 || true
  answer="your answer"
fi
wait "$dialer" || true
tr -d '\r' <"$dialer_log" | sed 's/^/  | /'
if grep -q '^dialed' "$dialer_log"; then
  say "outcome: with $answer, the dialer's call came back: $(tr -d '\r' <"$dialer_log" | grep '^dialed')"
else
  say "outcome: with $answer, the dialer was ended before its call went out: nothing was dialed"
fi

if [ "$uninstall" = 1 ]; then
  say "removing DialWard again (uninstall.exe /S)"
  uninstaller="$(winepath -u "$program_folder\\uninstall.exe")"
  wine "$uninstaller" /S </dev/null
  for _ in $(seq 600); do [ -e "$uninstaller" ] || break; sleep 0.2; done
fi
"$root/scripts/wine-stop.sh" "$WINEPREFIX"
say "the whole run took $(( $(date +%s) - started_at )) s"
if [ "$uninstall" = 0 ]; then
  wine_path=""
  [ "$arch" = x86_64 ] && wine_path="PATH=\"$root/scripts/wine64:\$PATH\" "
  cat <<EOF
demo: DialWard stays installed in that prefix. To explore it:
  console (scan, quarantine, rules):  ${wine_path}WINEPREFIX="$WINEPREFIX" wine "$program_folder\\vtdialward.exe"
  guard (tray):                       ${wine_path}WINEPREFIX="$WINEPREFIX" wine "$program_folder\\vtdwsentry.exe"
  uninstall:                          ${wine_path}WINEPREFIX="$WINEPREFIX" wine "$program_folder\\uninstall.exe"
EOF
fi
