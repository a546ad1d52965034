#!/bin/bash
# Waiting updates for the replacement tool's tests, each a folder as the update library leaves it:
# the files and an update.ini signed with the build's test key (scripts/update-key.sh).
#   listed/    files that match the list, and files that do not (digest, size, second digest, absent)
#   escaping/  a matching file and an entry whose path leaves the folder
#   unsigned/  the files of listed/ with its list but no signature
#   tampered/  another file with a list changed after signing to name it
set -euo pipefail
key="$1/private.pem"
out="$2"
tool="$(dirname "$0")/../../scripts/update-key.sh"
rm -rf "$out"
mkdir -p "$out"

md5() { md5sum "$1" | cut -c1-32; }
sha256() { sha256sum "$1" | cut -c1-64; }
size() { stat -c %s "$1"; }

# entry <number> <path as listed> <md5> <size> [sha256]
entry() {
  printf '[%s]\r\npath=%s\r\nname=%s\r\nsize=%s\r\nmd5=%s\r\nURL=http://127.0.0.1/%s\r\n' "$1" "$2" "$1" "$4" "$3" "$1"
  if [ -n "${5:-}" ]; then printf 'sha256=%s\r\n' "$5"; fi
}

general() { printf '[General]\r\nstatus=0\r\nnum=%s\r\n' "$1"; }

# --- listed
d="$out/listed"
mkdir -p "$d/Languages/Extra"
printf 'the new library\n' > "$d/vtdemo.dll"
printf 'a language in a folder that does not exist yet\n' > "$d/Languages/Extra/de.lng"
printf 'not what the list says\n' > "$d/wrongmd5.dat"
printf 'size listed one byte larger\n' > "$d/wrongsize.dat"
printf 'both digests match\n' > "$d/checked.dat"
printf 'the second digest does not match\n' > "$d/wrongsha.dat"
{
  general 7
  entry 1 'vtdemo.dll' "$(md5 "$d/vtdemo.dll")" "$(size "$d/vtdemo.dll")"
  entry 2 'Languages\Extra\de.lng' "$(md5 "$d/Languages/Extra/de.lng" | tr a-f A-F)" "$(size "$d/Languages/Extra/de.lng")"
  entry 3 'wrongmd5.dat' "$(printf 'something else\n' | md5sum | cut -c1-32)" "$(size "$d/wrongmd5.dat")"
  entry 4 'wrongsize.dat' "$(md5 "$d/wrongsize.dat")" "$(( $(size "$d/wrongsize.dat") + 1 ))"
  entry 5 'checked.dat' "$(md5 "$d/checked.dat")" "$(size "$d/checked.dat")" "$(sha256 "$d/checked.dat")"
  entry 6 'wrongsha.dat' "$(md5 "$d/wrongsha.dat")" "$(size "$d/wrongsha.dat")" "$(printf 'other\n' | sha256sum | cut -c1-64)"
  entry 7 'absent.dat' "$(printf 'absent\n' | md5sum | cut -c1-32)" 7
} > "$d/update.ini"
"$tool" sign "$key" "$d/update.ini"

# --- unsigned: the same files and list without the signature
cp -r "$d" "$out/unsigned"
rm "$out/unsigned/update.ini.sig"

# --- escaping: the file that would leave lies where its path points, beside the update folder
d="$out/escaping"
mkdir -p "$d/vttemp"
printf 'a good file in a list that breaks its rules\n' > "$d/vttemp/good.dat"
printf 'a file meant to land outside the program folder\n' > "$d/escaped.dat"
{
  general 2
  entry 1 'good.dat' "$(md5 "$d/vttemp/good.dat")" "$(size "$d/vttemp/good.dat")"
  entry 2 '..\escaped.dat' "$(md5 "$d/escaped.dat")" "$(size "$d/escaped.dat")"
} > "$d/vttemp/update.ini"
"$tool" sign "$key" "$d/vttemp/update.ini"

# --- tampered: a signed list for one file, then the list rewritten for another
d="$out/tampered"
mkdir -p "$d"
printf 'the published library\n' > "$out/published.dll"
printf 'a library nobody published\n' > "$d/vtdemo.dll"
{
  general 1
  entry 1 'vtdemo.dll' "$(md5 "$out/published.dll")" "$(size "$out/published.dll")"
} > "$d/update.ini"
"$tool" sign "$key" "$d/update.ini"
{
  general 1
  entry 1 'vtdemo.dll' "$(md5 "$d/vtdemo.dll")" "$(size "$d/vtdemo.dll")"
} > "$d/update.ini"
rm "$out/published.dll"
