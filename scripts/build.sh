#!/bin/bash
# Installs what is missing, then configures and builds the suite twice from one tree: the 32-bit
# build in $DW_BUILD_DIR/i686 and the 64-bit build in $DW_BUILD_DIR/x86_64 (default build/).
# DW_ARCHS names the builds to make (default "i686 x86_64").
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${DW_BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
for arch in ${DW_ARCHS:-i686 x86_64}; do
  echo "build: $arch"
  cmake -S "$root" -B "$build/$arch" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-$arch.cmake" >/dev/null
  cmake --build "$build/$arch"
done
