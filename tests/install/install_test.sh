#!/bin/sh
# Installs the build tree into a temporary DESTDIR and uses what was installed: the programs,
# the sample files, the manual pages, the documentation and the bash completion.
# Arguments: build directory, cmake program.
set -u
build=$1
cmake=$2
here=$(dirname "$0")
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

DESTDIR=$root "$cmake" --install "$build" --prefix /usr >"$root/install.log" 2>&1 ||
  { cat "$root/install.log"; fail "cmake --install"; }
usr=$root/usr
bin=$usr/bin

out=$("$bin/kvx_cli" help)
[ $? -eq 1 ] || fail "kvx_cli help: exit status $? (expected 1)"
echo "$out" | grep -qx 'kvx_cli.exe disk get info <CntrID,0,1> <portID,0,1...>' ||
  fail "kvx_cli help: the last usage line is missing"
"$bin/kvx_sim" help >"$root/sim_help" || fail "kvx_sim help: exit status $?"
grep -q '^Fault plan:' "$root/sim_help" || fail "kvx_sim help: no fault plan"

# The samples are usable as installed.
work=$root/work
mkdir "$work"
(cd "$work" && "$bin/kvx_cli" df_gen -i "$usr/share/kvx/aprom.bin" -o df.bin -v 010406 \
  -f "$usr/share/kvx/adapter.cfg" >/dev/null) || fail "df_gen from the installed samples"
[ "$(wc -c <"$work/df.bin")" -eq 4096 ] || fail "df_gen wrote no 4096-byte image"

pages="man1/kvx_cli.1 man1/kvx_sim.1 man8/kvx_metrics.8"
if [ -x "$build/kvx_upgrade" ]; then
  "$bin/kvx_upgrade" help | grep -q '^Command format as below: $' || fail "kvx_upgrade help"
  pages="$pages man8/kvx_upgrade.8"
fi
for page in $pages; do
  [ -f "$usr/share/man/$page.gz" ] || fail "no $page.gz"
done
sh "$here/check_man.sh" "$usr"/share/man/man*/*.gz || fail "installed manual pages"
[ -f "$usr/share/doc/kvx/copyright" ] || fail "no copyright file"
# The metrics program, its units (found on systemd's search path, whatever the prefix) and the
# example alert rules.
"$bin/kvx_metrics" --help | grep -q '^usage: kvx_metrics ' || fail "kvx_metrics --help"
for unit in kvx-metrics.service kvx-metrics.timer; do
  [ -f "$usr/lib/systemd/system/$unit" ] || fail "no $unit"
done
grep -qx 'ExecStart=kvx_metrics $KVX_METRICS_OPTIONS --output /var/lib/prometheus/node-exporter/kvx.prom' \
  "$usr/lib/systemd/system/kvx-metrics.service" || fail "kvx-metrics.service: ExecStart"
[ -f "$usr/share/kvx/kvx-metrics.rules.yml" ] || fail "no example alert rules"
# The README with every page of docs/ beside it, its links whole.
for page in "$here"/../../docs/*.md; do
  cmp -s "$page" "$usr/share/doc/kvx/docs/$(basename "$page")" || fail "docs/$(basename "$page")"
done
python3 "$here/check_doc_links.py" "$usr/share/doc/kvx" || fail "the installed documentation"
python3 -c 'import json, sys; json.load(open(sys.argv[1]))' "$usr/share/kvx/kvx.schema.json" ||
  fail "no schema of the --json documents"

# The Ansible collection, where ansible-core looks for it, without its tests.
collection=$usr/share/ansible/collections/ansible_collections/kvx/rack
for f in galaxy.yml README.md plugins/modules/kvx_facts.py plugins/modules/kvx_upgrade.py \
  plugins/module_utils/kvx_tools.py roles/fleet_upgrade/tasks/main.yml playbooks/fleet_upgrade.yml; do
  [ -f "$collection/$f" ] || fail "collection: no $f"
done
[ -e "$collection/tests" ] && fail "collection: its tests were installed"
if command -v ansible-doc >/dev/null; then
  ANSIBLE_HOME=$root/ansible ANSIBLE_COLLECTIONS_PATH=$usr/share/ansible/collections \
    ansible-doc -l kvx.rack >"$root/modules" 2>&1 || { cat "$root/modules"; fail "ansible-doc -l kvx.rack"; }
  [ "$(cut -d' ' -f1 "$root/modules")" = "kvx.rack.kvx_facts
kvx.rack.kvx_upgrade" ] || { cat "$root/modules"; fail "ansible-doc -l kvx.rack: not both modules"; }
fi

# The completion scripts, sourced as bash-completion would, complete a command line.
completions=$usr/share/bash-completion/completions
: >"$work/image.bin"
completes() {
  got=$(cd "$work" && bash -c 'source "$1" && COMP_LINE=$3 && COMP_POINT=${#COMP_LINE} &&
    _$2 && echo "${COMPREPLY[*]}"' _ "$completions/$1" "$1" "$2") || fail "completion of '$2'"
  [ "$got" = "$3" ] || fail "completion of '$2': '$got', expected '$3'"
}
completes kvx_cli "kvx_cli fa" "fan"
completes kvx_cli "kvx_cli fan get sp" "speed"
completes kvx_cli "kvx_cli disk get " "status model sn info"
completes kvx_cli "kvx_cli dflash list ima" "image.bin"
completes kvx_cli "kvx_cli dflash get image.bin " "m4"
completes kvx_cli "kvx_cli df_gen -i image.bin -d " "m4"
completes kvx_cli "kvx_cli ses" "session"
completes kvx_cli "kvx_cli session check " "-a -"
completes kvx_cli "kvx_cli session check admin - -a s" "sha1 sha256"
completes kvx_cli "kvx_cli --bo" "--board"
completes kvx_cli "kvx_cli --board=a" "--board=all"
completes kvx_cli "kvx_cli --board 3" "3 30 31"
completes kvx_cli "kvx_cli -b 2 fan get sp" "speed"
completes kvx_cli "kvx_cli -b 1 -" "--json"
completes kvx_cli "kvx_cli --json -" "--board -b"
completes kvx_cli "kvx_cli help -" "--board -b"
completes kvx_sim "kvx_sim se" "set serve"
completes kvx_sim "kvx_sim set rack 0 fw=1.46 pn" "pname="
