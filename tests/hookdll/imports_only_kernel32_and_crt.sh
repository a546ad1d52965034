#!/bin/sh
# The hook library is loaded into every process as it starts, and so is every library it imports.
# It may import only kernel32 and the C runtime, which the programs have already; anything else it
# needs it binds at run time where it is used.
#   imports_only_kernel32_and_crt.sh <objdump> <vthook.dll>
set -eu
imports=$("$1" -p "$2" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')
echo "vthook.dll imports: $imports"
[ "$imports" = "kernel32.dll msvcrt.dll " ]
