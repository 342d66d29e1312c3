#!/usr/bin/env bash
# Installs the build and test dependencies on a Debian machine (needs root or sudo).
# With "package": also what scripts/package.sh needs to build and check the Debian package.
set -euo pipefail
pkgs=(cmake ninja-build g++ pkg-config libcjson-dev libssl-dev libgtest-dev libgmock-dev
      libbenchmark-dev groff-base clang libclang-rt-14-dev python3 python3-jsonschema)
# The Ansible collection's tests: ansible-core alone (without its recommended collections
# package), what ansible-test units runs pytest with, and sshd for the fleet host reached by SSH.
lean=(ansible-core python3-pytest python3-pytest-xdist python3-pytest-forked python3-pytest-mock
      openssh-server)
if [ "${1:-}" = "package" ]; then
  pkgs+=(dpkg-dev lintian)
fi
# The metrics tests' real engine (the node exporter) and promtool, without the collectors and
# tools they recommend.
lean+=(prometheus-node-exporter prometheus)
missing=()
for p in "${pkgs[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
missing_lean=()
for p in "${lean[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing_lean+=("$p")
done
[ ${#missing[@]} -eq 0 ] && [ ${#missing_lean[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
if [ ${#missing[@]} -ne 0 ]; then
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
if [ ${#missing_lean[@]} -ne 0 ]; then
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    "${missing_lean[@]}"
fi
