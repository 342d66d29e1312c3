#!/usr/bin/env bash
# Installs what the Windows cross build needs on a Debian machine (needs root or sudo): mingw-w64,
# Wine, GoogleTest's sources, groff (the manual pages of the zip are rendered with it), and cJSON's
# sources from Debian's own source package, unpacked into build-windows-deps/cjson.
set -euo pipefail
cd "$(dirname "$0")/.."
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

pkgs=(g++-mingw-w64-x86-64 wine wine64 googletest dpkg-dev groff-base)
missing=()
for p in "${pkgs[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done

# Source packages need a deb-src entry for the suite the machine runs: one with the address and
# keyring of the machine's own entry (its mirror or proxy), rewritten when that changes, dropped
# when the machine has one of its own.
src_list=/etc/apt/sources.list.d/kvx-src.sources
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
entry=$(sh scripts/apt-source-entry.sh "$suite" /etc/apt "$src_list")
need_update=0
if [ -z "$entry" ]; then
  if [ -f "$src_list" ]; then
    $sudo rm -f "$src_list"
    need_update=1
  fi
elif [ "$entry" != "$(cat "$src_list" 2>/dev/null)" ]; then
  printf '%s\n' "$entry" | $sudo tee "$src_list" >/dev/null
  need_update=1
fi
deps=build-windows-deps
# The source lists may never have been fetched (an earlier update that failed).
if [ ! -f "$deps/cjson/cJSON.c" ] && ! apt-cache showsrc cjson 2>/dev/null | grep '^Package:' >/dev/null; then
  need_update=1
fi
if [ ${#missing[@]} -ne 0 ] || [ $need_update -eq 1 ]; then
  $sudo apt-get update -qq
fi
if [ ${#missing[@]} -ne 0 ]; then
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

if [ ! -f "$deps/cjson/cJSON.c" ]; then
  rm -rf "$deps/fetch" "$deps/cjson"
  mkdir -p "$deps/fetch"
  (cd "$deps/fetch" && apt-get source -qq cjson)
  mv "$deps"/fetch/cjson-*/ "$deps/cjson"
  rm -rf "$deps/fetch"
fi
