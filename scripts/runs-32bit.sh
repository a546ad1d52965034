#!/bin/sh
# Succeeds when this machine runs 32-bit x86 code, found out by starting Wine's 32-bit loader (a
# 32-bit Linux program). Otherwise prints why not and fails: some kernels are built without 32-bit
# support and answer "Exec format error".
loader=/usr/lib/wine/wine
if [ ! -x "$loader" ]; then
  echo "Wine's 32-bit loader ($loader) is not installed"
  exit 1
fi
if ! out="$("$loader" --version 2>&1)"; then
  echo "$loader --version failed: $(printf '%s' "$out" | tail -n 1)"
  exit 1
fi
exit 0
