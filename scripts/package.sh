#!/usr/bin/env bash
# Builds the release tools into build-package/, makes the Debian package there and checks it with
# lintian. Prints the package's name.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh package
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVX_BUILD_TESTS=OFF \
  -DKVX_BUILD_BENCH=OFF >/dev/null
cmake --build build-package
(cd build-package && cpack >/dev/null)
deb=$(ls build-package/kvx_*_amd64.deb)
lintian --fail-on error "$deb"
echo "$deb"
