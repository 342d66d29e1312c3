#!/usr/bin/env bash
# Installs what is missing, builds the release tools into build/, upgrades a three-board virtual
# rack kept in ./rack from the images compiled into kvx_upgrade, shows each board's new firmware
# version and serial number, then runs a short session against a virtual board in ./demo-board.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release

# The main job: every board of the rack, last one first, firmware then data flash.
rm -rf ./rack
echo "\$ KVX_PORT=sim:./rack,boards=3,fast build/kvx_upgrade"
KVX_PORT=sim:./rack,boards=3,fast build/kvx_upgrade
echo "(exit status $?)"
echo
for board in 0 1 2; do
  echo "\$ build/kvx_sim show ./rack $board | grep -E '^(mode|fw|sn)='"
  build/kvx_sim show ./rack "$board" | grep -E '^(mode|fw|sn)='
done
echo
for cmd in "fw ver" "sn"; do
  echo "\$ KVX_PORT=sim:./rack,fast build/kvx_cli $cmd    # board 00"
  # shellcheck disable=SC2086
  KVX_PORT=sim:./rack,fast build/kvx_cli $cmd
done
echo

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
