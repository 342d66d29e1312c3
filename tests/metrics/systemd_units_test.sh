#!/bin/sh
# systemd-analyze verify on the metrics service and timer, in a temporary root that holds them,
# the program under the name the service runs and systemd's own units. Any warning fails.
# Arguments: the kvx_metrics program, then the unit files.
set -u
program=$1
shift
if ! command -v systemd-analyze >/dev/null 2>&1; then
  echo "systemd-analyze is not installed: nothing to verify"
  exit 0
fi
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/usr/bin" "$root/etc/systemd/system" "$root/lib/systemd/system"
cp "$program" "$root/usr/bin/kvx_metrics"
# Regular files only: the links among systemd's units lead outside the temporary root.
find /lib/systemd/system -maxdepth 1 -type f -exec cp {} "$root/lib/systemd/system/" \;
units=
for unit in "$@"; do
  cp "$unit" "$root/etc/systemd/system/"
  units="$units /etc/systemd/system/$(basename "$unit")"
done
# shellcheck disable=SC2086
out=$(systemd-analyze verify --man=no --root="$root" $units 2>&1)
status=$?
if [ $status -ne 0 ] || [ -n "$out" ]; then
  echo "FAIL: systemd-analyze verify: exit $status"
  echo "$out"
  exit 1
fi
echo "1 passed, 0 failed"
