#!/usr/bin/env bash
# Installs what the Windows cross build needs on a Debian machine (needs root or sudo): mingw-w64,
# Wine, GoogleTest's sources, and cJSON's sources from Debian's own source package, unpacked into
# build-windows-deps/cjson.
set -euo pipefail
cd "$(dirname "$0")/.."
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

pkgs=(g++-mingw-w64-x86-64 wine wine64 googletest dpkg-dev)
missing=()
for p in "${pkgs[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done

# Source packages need a deb-src entry for the suite the machine runs.
src_list=/etc/apt/sources.list.d/kvx-src.sources
need_update=0
if [ ! -f "$src_list" ] && ! grep -rqs '^Types:.*deb-src\|^deb-src' /etc/apt/sources.list \
    /etc/apt/sources.list.d/; then
  suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
  $sudo tee "$src_list" >/dev/null <<SRC
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $suite $suite-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  need_update=1
fi
if [ ${#missing[@]} -ne 0 ] || [ $need_update -eq 1 ]; then
  $sudo apt-get update -qq
fi
if [ ${#missing[@]} -ne 0 ]; then
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

deps=build-windows-deps
if [ ! -f "$deps/cjson/cJSON.c" ]; then
  rm -rf "$deps/fetch" "$deps/cjson"
  mkdir -p "$deps/fetch"
  (cd "$deps/fetch" && apt-get source -qq cjson)
  mv "$deps"/fetch/cjson-*/ "$deps/cjson"
  rm -rf "$deps/fetch"
fi
