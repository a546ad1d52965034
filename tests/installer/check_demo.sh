#!/bin/bash
# Runs the README's run command (the demonstration) on the display the tests run on, as if nobody
# were at it, with "--uninstall", and checks what it printed and saved.
#   check_demo.sh <run.sh> <build folder>
set -uo pipefail
run="$1"
build="$2"
output="$(DW_RUN_INNER=1 DW_RUN_VIRTUAL_DISPLAY=1 DW_BUILD_DIR="$build" "$run" --uninstall 2>&1)"
status=$?
echo "$output"
fail() { echo "check_demo: $*" >&2; exit 1; }
[ "$status" -eq 0 ] || fail "the demonstration ended with $status"
echo "$output" | grep -q '^  | Found a possible dialer$' || fail "the alert's diagnosis was not printed"
echo "$output" | grep -q '^demo: outcome: with Deny, the dialer was ended before its call went out' ||
  fail "no outcome, or the dialer dialed"
screenshot="$(echo "$output" | sed -n 's/^demo: screenshot of the alert: //p')"
[ -n "$screenshot" ] && [ "$(head -c 8 "$screenshot" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] ||
  fail "no screenshot of the alert"
echo "$output" | grep -q 'DialWard stays installed' && fail "--uninstall left the suite installed"
exit 0
