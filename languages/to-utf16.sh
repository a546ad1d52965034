#!/bin/sh
# Writes a language file as the programs read it: UTF-16 little-endian with its byte-order mark and
# Windows line ends, from the UTF-8 text kept in the repository.
#   to-utf16.sh <source.lng> <target.lng>
set -eu
mkdir -p "$(dirname "$2")"
{
  printf '\377\376'
  sed 's/$/\r/' "$1" | iconv -f UTF-8 -t UTF-16LE
} > "$2.part"
mv "$2.part" "$2"
