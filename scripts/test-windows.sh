#!/usr/bin/env bash
# Cross-builds the Windows programs and their tests with mingw-w64 and runs the tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/windows-deps.sh
# A Wine prefix of the build's own; Wine's .NET and HTML engines are not needed.
export WINEPREFIX="${WINEPREFIX:-$PWD/build-windows/wine}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine maps file names through the Unix locale: one with UTF-8, whatever the caller has.
export LC_ALL=C.UTF-8
mkdir -p build-windows
[ -d "$WINEPREFIX" ] || wineboot -i >/dev/null 2>&1 || true
cmake --preset windows
cmake --build --preset windows
ctest --preset windows -j "$(nproc)"
