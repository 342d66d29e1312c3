#!/bin/sh
# Builds the Windows zip with cpack, unpacks it and uses the unpacked copy under Wine: the files it
# holds (the documentation as in the tree), each program's version resource, kvx_cli.exe help and
# deviceID on a virtual board.
# Arguments: build directory, cpack program, cmake program, project version, the version resource
# reader (a Windows program), then the command that runs Windows programs (Wine).
set -u
build=$1
cpack=$2
cmake=$3
version=$4
version_info=$5
shift 5
docs=$(cd "$(dirname "$0")/../../docs" && pwd)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

"$cpack" --config "$build/CPackConfig.cmake" -G ZIP -B "$root/out" >"$root/cpack.log" 2>&1 ||
  { cat "$root/cpack.log"; fail "cpack"; }
name=kvx-$version-win64
[ -f "$root/out/$name.zip" ] || fail "no $name.zip"
mkdir "$root/unpacked"
(cd "$root/unpacked" && "$cmake" -E tar xf "$root/out/$name.zip") || fail "unpacking $name.zip"

cd "$root/unpacked" || fail "cd"
find . -type f | LC_ALL=C sort >"$root/files"
{
  cat <<EOF
./$name/LICENSE.txt
./$name/README.md
./$name/kvx_cli.exe
./$name/kvx_metrics.exe
./$name/kvx_sim.exe
./$name/kvx_upgrade.exe
./$name/man/kvx_cli.txt
./$name/man/kvx_metrics.txt
./$name/man/kvx_sim.txt
./$name/man/kvx_upgrade.txt
./$name/third-party/cJSON-LICENSE.txt
./$name/third-party/mingw-w64-copyright.txt
EOF
  for page in "$docs"/*.md; do echo "./$name/docs/$(basename "$page")"; done
} | LC_ALL=C sort >"$root/expected"
diff "$root/expected" "$root/files" || fail "the zip's files"
cd "$name" || fail "cd $name"

# Text files have Windows line ends; manual pages are plain text.
for file in LICENSE.txt README.md docs/*.md man/*.txt third-party/*.txt; do
  [ "$(tr -d '\n' <"$file" | tr -cd '\r' | wc -c)" -eq "$(tr -cd '\n' <"$file" | wc -c)" ] ||
    fail "$file: not every line ends in CR LF"
done
grep -q 'Version 2.0, January 2004' LICENSE.txt || fail "LICENSE.txt is not the Apache License 2.0"
for page in README.md docs/*.md; do
  tr -d '\r' <"$page" | cmp -s - "$docs/../$page" || fail "$page: not the tree's"
done
for page in kvx_cli kvx_metrics kvx_sim kvx_upgrade; do
  tr -d '\r' <"man/$page.txt" | grep -qx "NAME" || fail "man/$page.txt: no NAME section"
  ! grep -q "$(printf '[\b\033]')" "man/$page.txt" || fail "man/$page.txt: terminal escapes"
done

# What Explorer's Properties show for each program.
"$@" "$version_info" kvx_cli.exe kvx_metrics.exe kvx_sim.exe kvx_upgrade.exe >"$root/info" ||
  { cat "$root/info"; fail "version resources"; }
numeric=$(echo "$version.0.0.0" | cut -d. -f1-4)
copyright="Copyright 2026 the kvx developers. Licensed under Apache-2.0."
{
  for program in "kvx_cli:Service MCU command tool for Stellamar storage controllers" \
    "kvx_metrics:Board health metrics of Stellamar storage controllers" \
    "kvx_sim:Virtual Stellamar controller boards for kvx_cli and kvx_upgrade" \
    "kvx_upgrade:Service MCU firmware and data flash upgrade for Stellamar storage controllers"; do
    printf 'file: %s\nproduct: %s\nstrings: 040904b0\n' "$numeric" "$numeric"
    printf 'ProductName: kvx\nProductVersion: %s\nFileDescription: %s\n' "$version" "${program#*:}"
    printf 'FileVersion: %s\nInternalName: %s\nOriginalFilename: %s.exe\nLegalCopyright: %s\n' \
      "$version" "${program%%:*}" "${program%%:*}" "$copyright"
  done
} >"$root/info_expected"
tr -d '\r' <"$root/info" | diff "$root/info_expected" - || fail "version resources"

"$@" ./kvx_cli.exe help >"$root/help"
status=$?
[ $status -eq 1 ] || fail "kvx_cli.exe help: exit status $status (expected 1)"
tr -d '\r' <"$root/help" | grep -qx 'kvx_cli.exe disk get info <CntrID,0,1> <portID,0,1...>' ||
  fail "kvx_cli.exe help: the last usage line is missing"

KVX_PORT=sim:board,fast "$@" ./kvx_cli.exe deviceID >"$root/device"
status=$?
tr -d '\r' <"$root/device" >"$root/device.txt"
[ $status -eq 0 ] || { cat "$root/device.txt"; fail "kvx_cli.exe deviceID: exit status $status"; }
grep -qx 'DEVICE ID:5121f3d' "$root/device.txt" || { cat "$root/device.txt"; fail "deviceID"; }
grep -qx '=== DEVICEID operation completed ===' "$root/device.txt" || fail "deviceID: not completed"

# The metrics file, written as on Linux: "\n" line ends, no carriage return.
KVX_PORT=sim:board,fast "$@" ./kvx_metrics.exe --output kvx.prom >"$root/metrics.out" 2>&1
status=$?
[ $status -eq 0 ] || { cat "$root/metrics.out"; fail "kvx_metrics.exe: exit status $status"; }
grep -qx 'kvx_board_up{board="0"} 1' kvx.prom || { cat kvx.prom; fail "kvx_metrics.exe: board up"; }
! grep -q "$(printf '\r')" kvx.prom || fail "kvx_metrics.exe: carriage returns in kvx.prom"
