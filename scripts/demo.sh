#!/usr/bin/env bash
# Installs what is missing, builds the release tools into build/, and runs a short session against
# a virtual board kept in ./demo-board.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
export KVX_PORT=sim:./demo-board,fast
for cmd in "deviceID" "fw ver" "sn" "capability" "port_info" "oem get"; do
  echo "\$ KVX_PORT=$KVX_PORT build/kvx_cli $cmd"
  # shellcheck disable=SC2086
  build/kvx_cli $cmd || echo "(exit status $?)"
  echo
done

# The data flash generator and the image printout touch no board.
echo "\$ build/kvx_cli df_gen -i images/aprom.bin -o build/dataflash.bin -v 010406 -f images/adapter.cfg"
build/kvx_cli df_gen -i images/aprom.bin -o build/dataflash.bin -v 010406 -f images/adapter.cfg | tail -n 1
echo "\$ build/kvx_cli dflash list build/dataflash.bin"
build/kvx_cli dflash list build/dataflash.bin || true
