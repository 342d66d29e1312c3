#!/bin/sh
# The kvx.rack collection with Debian's ansible-core, offline: its tarball builds and installs,
# ansible-doc renders both modules, the modules' unit tests pass (ansible-test units) and so do the
# sanity tests that need nothing from outside.
# Arguments: the collection's source directory, the project version (MAJOR.MINOR).
set -u
src=$1
version=$2
fail() {
  echo "FAIL: $*"
  exit 1
}
for tool in ansible-galaxy ansible-doc ansible-test; do
  command -v "$tool" >/dev/null || fail "$tool not found: scripts/install-deps.sh installs ansible-core"
done
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
# Nothing is written to the user's own Ansible home.
export ANSIBLE_HOME="$top/home" ANSIBLE_NOCOLOR=1

# The collection's version is the project's.
grep -qx "version: $version.0" "$src/galaxy.yml" || fail "galaxy.yml: version is not $version.0"

ansible-galaxy collection build "$src" --output-path "$top" >"$top/build.log" 2>&1 ||
  { cat "$top/build.log"; fail "ansible-galaxy collection build"; }
tarball=$top/kvx-rack-$version.0.tar.gz
[ -f "$tarball" ] || fail "no $tarball"
ansible-galaxy collection install --offline -p "$top/installed" "$tarball" >"$top/install.log" 2>&1 ||
  { cat "$top/install.log"; fail "ansible-galaxy collection install from the tarball"; }

export ANSIBLE_COLLECTIONS_PATH="$top/installed"
for module in kvx_facts kvx_upgrade; do
  ansible-doc "kvx.rack.$module" >"$top/$module.txt" 2>&1 || { cat "$top/$module.txt"; fail "ansible-doc $module"; }
  for heading in "> KVX.RACK.$(echo $module | tr a-z A-Z)" "OPTIONS (= is mandatory):" "EXAMPLES:" "RETURN VALUES:"; do
    grep -q "^$heading" "$top/$module.txt" || fail "ansible-doc $module: no '$heading'"
  done
done
# Each option, return value and example is well formed (ansible-test's validate-modules needs
# packages from outside Debian).
ansible-doc --json kvx.rack.kvx_facts kvx.rack.kvx_upgrade >"$top/docs.json" ||
  fail "ansible-doc --json"
/usr/bin/python3 - "$top/docs.json" <<'PY' || fail "module documentation"
import json, sys, yaml
docs = json.load(open(sys.argv[1]))
problems = []
for name, d in sorted(docs.items()):
    doc = d["doc"]
    for key in ("short_description", "description", "author", "version_added"):
        if not doc.get(key):
            problems.append("%s: no %s" % (name, key))
    for option, spec in doc.get("options", {}).items():
        if not spec.get("description") or not spec.get("type"):
            problems.append("%s: option %s lacks a description or type" % (name, option))
    def returns(values, where):
        for key, spec in (values or {}).items():
            if not spec.get("description") or not spec.get("type"):
                problems.append("%s: return value %s%s lacks a description or type" % (name, where, key))
            returns(spec.get("contains"), where + key + ".")
    if not d.get("return"):
        problems.append("%s: no RETURN" % name)
    returns(d.get("return"), "")
    examples = yaml.safe_load(d.get("examples") or "")
    if not isinstance(examples, list) or not all(isinstance(t, dict) for t in examples) or \
            not any(name in task for task in examples):
        problems.append("%s: EXAMPLES are not tasks that run the module" % name)
for p in problems:
    print(p)
sys.exit(1 if problems else 0)
PY

# ansible-test wants the collection at ansible_collections/NAMESPACE/NAME.
tree=$top/tree/ansible_collections/kvx/rack
mkdir -p "$(dirname "$tree")"
cp -R "$src" "$tree"
rm -rf "$tree/tests/output"
cd "$tree" || fail "cd $tree"
py=$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')
ansible-test units --local --python-interpreter /usr/bin/python3 --python "$py" \
  >"$top/units.log" 2>&1 || { cat "$top/units.log"; fail "ansible-test units"; }
grep -E "^=+ [0-9]+ passed" "$top/units.log"
# The sanity tests that run without installing anything from outside Debian.
offline="action-plugin-docs compile empty-init future-import-boilerplate line-endings
  metaclass-boilerplate no-assert no-basestring no-dict-iteritems no-dict-iterkeys no-dict-itervalues
  no-get-exception no-illegal-filenames no-main-display no-smart-quotes no-unicode-literals
  replace-urlopen shebang symlinks use-argspec-type-path use-compat-six"
tests=""
for t in $offline; do tests="$tests --test $t"; done
# shellcheck disable=SC2086
ansible-test sanity --local --python-interpreter /usr/bin/python3 --python "$py" $tests \
  >"$top/sanity.log" 2>&1 || { cat "$top/sanity.log"; fail "ansible-test sanity"; }
echo "ansible-test sanity passed:" $offline
