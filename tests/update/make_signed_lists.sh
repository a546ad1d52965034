#!/bin/bash
# Fixtures for the signature check: an update list signed with the build's test key, the same list
# signed with a key the build does not carry, and the list changed after signing.
set -euo pipefail
key_dir="$1"
out="$2"
tool="$(dirname "$0")/../../scripts/update-key.sh"
mkdir -p "$out"
printf '[General]\r\nstatus=0\r\nnum=0\r\n' > "$out/update.ini"
"$tool" sign "$key_dir/private.pem" "$out/update.ini"
[ -f "$out/other/private.pem" ] || "$tool" make "$out/other"
cp "$out/update.ini" "$out/other/update.ini"
"$tool" sign "$out/other/private.pem" "$out/other/update.ini"
cp "$out/other/update.ini.sig" "$out/foreign.sig"
printf '[General]\r\nstatus=0\r\nnum=1\r\n' > "$out/changed.ini"
