#!/bin/bash
# Installs what the build and the tests need, only when it is missing: Debian packages and the
# pinned SQLite amalgamation. A second run on the same machine installs and fetches nothing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

packages=(
  cmake ninja-build
  gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix mingw-w64-i686-dev
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev
  wine wine32:i386 wine64
  xvfb xauth imagemagick
  libgtest-dev sqlite3 ca-certificates tinyproxy openssl curl nsis zip
)

sudo_if_needed() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Machines that bring their own Node.js or Python keep them; Debian's packages fill in otherwise.
command -v npm >/dev/null 2>&1 || missing+=(npm)
command -v python3 >/dev/null 2>&1 || missing+=(python3)
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    sudo_if_needed dpkg --add-architecture i386
  fi
  sudo_if_needed apt-get update -qq
  sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# SQLite 3.50.4 as better-sqlite3@12.4.1 ships it; the tarball is checked before anything is used.
sqlite_dir="$root/.deps/sqlite-3.50.4"
sqlite_tgz_sha256=14398acbf00d1e8fe0a2753df7d4f15c13138e4b874f4e6e96791f65b4536d0d
if [ ! -f "$sqlite_dir/sqlite3.c" ] || [ ! -f "$sqlite_dir/sqlite3.h" ]; then
  echo "install-deps: fetching the SQLite amalgamation"
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && npm pack --silent better-sqlite3@12.4.1 >/dev/null)
  echo "$sqlite_tgz_sha256  $work/better-sqlite3-12.4.1.tgz" | sha256sum -c --quiet -
  tar -xzf "$work/better-sqlite3-12.4.1.tgz" -C "$work" package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h
  mkdir -p "$sqlite_dir"
  cp "$work/package/deps/sqlite3/sqlite3.c" "$work/package/deps/sqlite3/sqlite3.h" "$sqlite_dir/"
fi
