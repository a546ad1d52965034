#!/bin/bash
# A submission package made by quarantine.dll, unpacked by Python's zlib from the documented
# layout: the six texts (non-ASCII and a line break included) and the original bytes come back.
set -euo pipefail
tool="$1"
reader="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fixture="$(dirname "$tool")/dialer_ras.exe"
cp "$fixture" "$work/original.exe"

name="Heuristic.Dialer.RAS"
source='C:\Program Files\Dialer\dialer.exe'
updated="1765792800"
note=$'Found after a bill from Müller & Söhne,\r\nplease look at it'
sender="Zoë Tester"
email="zoe@example.org"

package_windows="$(cd "$(dirname "$tool")" && wine "$tool" "Z:${work//\//\\}" "Z:${work//\//\\}\\original.exe" \
  "$name" "$source" "$updated" "$note" "$sender" "$email" | tr -d '\r')"
package="$(winepath -u "$package_windows" 2>/dev/null)"
python3 "$reader" "$package" "$work/original.exe" "$name" "$source" "$updated" "$note" "$sender" "$email"
