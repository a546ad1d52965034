#!/bin/bash
# Checks the suite's file digests end to end: hashfile.exe, run under Wine, must print the same MD5,
# SHA-1 and SHA-256 as md5sum, sha1sum and sha256sum for files of awkward sizes; an empty or missing file gives zeros.
#
#   digests_match_coreutils.sh <path of hashfile.exe>
set -euo pipefail
tool="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Sizes around the 64-byte block, odd sizes past 1 MiB, and one past the 64 MiB slice the digest
# code feeds the provider at a time.
for size in 1 55 64 65 4097 1048589 3145735 67108867; do
  head -c "$size" /dev/urandom >"$work/random $size.bin"
done
printf 'A text file\r\nwith two lines and no end of line' >"$work/text.txt"
: >"$work/empty.txt"

# What the program prints for one file, without the CR of its line end.
digests() {
  wine "$tool" "$(winepath -w "$1")" </dev/null | tr -d '\r'
}

failures=0
check() {
  local file="$1" expected="$2" actual
  actual="$(digests "$file")"
  if [ "$actual" != "$expected" ]; then
    echo "FAIL $(basename "$file"): expected '$expected', got '$actual'"
    failures=$((failures + 1))
  else
    echo "ok   $(basename "$file")"
  fi
}

upper() { tr '[:lower:]' '[:upper:]'; }

for file in "$work"/*.bin "$work/text.txt"; do
  md5="$(md5sum "$file" | cut -d' ' -f1 | upper)"
  sha1="$(sha1sum "$file" | cut -d' ' -f1 | upper)"
  sha256="$(sha256sum "$file" | cut -d' ' -f1 | upper)"
  check "$file" "$md5 $sha1 $sha256"
done

zeros_md5="$(printf '0%.0s' $(seq 32))"
zeros_sha1="$(printf '0%.0s' $(seq 40))"
zeros_sha256="$(printf '0%.0s' $(seq 64))"
check "$work/empty.txt" "$zeros_md5 $zeros_sha1 $zeros_sha256"
check "$work/missing.txt" "$zeros_md5 $zeros_sha1 $zeros_sha256"

[ "$failures" -eq 0 ]
