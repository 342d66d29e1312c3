#!/bin/sh
# The Debian package's maintainer scripts, each dpkg action, with the systemd helpers replaced by
# stubs that log their calls: what each action asks of them, and that a helper's failure never
# fails the action (a failing prerm would block the package's removal); and that removal takes the
# last metrics file with it.
# Argument: the folder of the scripts.
set -u
scripts=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
status=0

# stubs EXIT: deb-systemd-helper, deb-systemd-invoke and systemctl that log and exit EXIT.
stubs() {
  mkdir -p "$root/bin"
  for tool in deb-systemd-helper deb-systemd-invoke systemctl; do
    printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\nexit %s\n' "$tool" "$root" "$1" >"$root/bin/$tool"
    chmod +x "$root/bin/$tool"
  done
}

# check SCRIPT ACTION EXPECTED_CALLS: runs one action; whether systemd itself runs here decides
# the daemon-reload and stop calls, so those are left to the systems that have it.
check() {
  : >"$root/calls"
  PATH="$root/bin:$PATH" sh "$scripts/$1" "$2" || { echo "FAIL $1 $2: exit status $?"; status=1; }
  got=$(grep -v -e '^systemctl ' -e '^deb-systemd-invoke ' "$root/calls")
  if [ "$got" != "$3" ]; then
    printf 'FAIL %s %s:\n--- got\n%s\n--- expected\n%s\n' "$1" "$2" "$got" "$3"
    status=1
  fi
}

for code in 0 1; do
  stubs "$code"
  check prerm remove ""
  check prerm upgrade ""
  check postrm remove "deb-systemd-helper mask kvx-metrics.timer"
  check postrm purge "deb-systemd-helper purge kvx-metrics.timer
deb-systemd-helper unmask kvx-metrics.timer"
  check postrm upgrade ""
  check postinst configure "deb-systemd-helper unmask kvx-metrics.timer"
done

# The last metrics go with the package, under dpkg's root; nothing else of the folder.
for action in remove purge; do
  prom="$root/var/lib/prometheus/node-exporter"
  mkdir -p "$prom"
  echo 'kvx_board_up{board="0"} 1' >"$prom/kvx.prom"
  echo 'other 1' >"$prom/other.prom"
  DPKG_ROOT=$root PATH="$root/bin:$PATH" sh "$scripts/postrm" "$action" ||
    { echo "FAIL postrm $action under DPKG_ROOT: exit status $?"; status=1; }
  [ ! -e "$prom/kvx.prom" ] || { echo "FAIL postrm $action: kvx.prom left"; status=1; }
  [ -e "$prom/other.prom" ] || { echo "FAIL postrm $action: other.prom removed"; status=1; }
done
exit $status
