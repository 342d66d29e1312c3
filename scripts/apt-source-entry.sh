#!/bin/sh
# Prints the deb-src entry (deb822 form) that scripts/windows-deps.sh adds so that `apt-get source`
# works for SUITE: it takes the archive address and keyring of the entry the machine already uses
# for SUITE's main component (its mirror or proxy), with SUITE-updates when that entry has it.
# Prints nothing when an enabled deb-src entry for SUITE is there already. Without a usable entry
# it falls back to Debian's own archive.
# Usage: apt-source-entry.sh SUITE [APT_DIR (default /etc/apt)] [OWN_FILE (not read; default
# APT_DIR/sources.list.d/kvx-src.sources)]
set -eu
suite=$1
apt=${2:-/etc/apt}
own=${3:-$apt/sources.list.d/kvx-src.sources}

# Every entry becomes one line: types, URIs, suites, components, Signed-By, tab-separated; the
# lines of a Signed-By that spans several (an embedded key) are joined with \037.
one_line() {
  awk -v OFS='\t' '{
    sub(/#.*/, "")
    if ($1 != "deb" && $1 != "deb-src") next
    type = $1; rest = substr($0, index($0, $1) + length($1)); opts = ""
    if (rest ~ /^[ \t]*\[/) {
      rest = substr(rest, index(rest, "[") + 1)
      opts = substr(rest, 1, index(rest, "]") - 1); rest = substr(rest, index(rest, "]") + 1)
    }
    n = split(rest, w); if (n < 3) next
    comps = w[3]; for (i = 4; i <= n; i++) comps = comps " " w[i]
    signed = ""; m = split(opts, o)
    for (i = 1; i <= m; i++) if (o[i] ~ /^signed-by=/) signed = substr(o[i], 11)
    print type, w[1], w[2], comps, signed
  }' "$1"
}
deb822() {
  awk -v OFS='\t' '
    function flush() {
      if (types != "" && tolower(enabled) != "no") print types, uris, suites, comps, signed
      types = uris = suites = comps = signed = enabled = field = ""
    }
    /^#/ { next }
    /^[ \t]*$/ { flush(); next }
    /^[ \t]/ {
      if (field == "signed-by") { line = $0; sub(/^[ \t]+/, "", line); signed = signed "\037" line }
      next
    }
    {
      field = tolower(substr($0, 1, index($0, ":") - 1))
      value = substr($0, index($0, ":") + 1); gsub(/^[ \t]+|[ \t]+$/, "", value)
      if (field == "types") types = value; else if (field == "uris") uris = value
      else if (field == "suites") suites = value; else if (field == "components") comps = value
      else if (field == "signed-by") signed = value; else if (field == "enabled") enabled = value
    }
    END { flush() }' "$1"
}

{
  for f in "$apt/sources.list" "$apt"/sources.list.d/*.list; do
    [ -f "$f" ] && one_line "$f"
  done
  for f in "$apt"/sources.list.d/*.sources; do
    [ -f "$f" ] && [ "$f" != "$own" ] && deb822 "$f"
  done
} | awk -F'\t' -v suite="$suite" '
  function has(list, word) { return index(" " list " ", " " word " ") > 0 }
  has($1, "deb-src") && has($3, suite) { exit_quiet = 1 }
  has($1, "deb") && has($4, "main") { n++; uris[n] = $2; suites[n] = $3; signed[n] = $5 }
  END {
    if (exit_quiet) exit
    for (i = 1; i <= n && !chosen; i++) if (has(suites[i], suite)) chosen = i
    if (chosen) {
      uri = uris[chosen]; key = signed[chosen]; updates = 0
      for (i = 1; i <= n; i++) if (uris[i] == uri && has(suites[i], suite "-updates")) updates = 1
    } else {
      uri = "http://deb.debian.org/debian"; key = "/usr/share/keyrings/debian-archive-keyring.gpg"
      updates = 1
    }
    print "Types: deb-src"
    print "URIs: " uri
    print "Suites: " suite (updates ? " " suite "-updates" : "")
    print "Components: main"
    if (key != "") {
      gsub(/\037/, "\n ", key)
      print "Signed-By:" (key ~ /^\n/ ? "" : " ") key
    }
  }'
