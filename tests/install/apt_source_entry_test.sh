#!/bin/sh
# scripts/apt-source-entry.sh over small apt configurations: the deb-src entry it derives from the
# machine's own entries, or nothing when one is there already.
# Argument: the script.
set -u
script=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
status=0

# check NAME EXPECTED: runs the script over $root/NAME (its files made by the caller).
check() {
  got=$(sh "$script" bookworm "$root/$1") || { echo "FAIL $1: exit status $?"; status=1; return; }
  if [ "$got" != "$2" ]; then
    printf 'FAIL %s:\n--- got\n%s\n--- expected\n%s\n' "$1" "$got" "$2"
    status=1
  fi
}
case_dir() {
  mkdir -p "$root/$1/sources.list.d"
  echo "$root/$1"
}

# A deb822 mirror with its keyring; the security archive, a disabled entry, a file apt does not
# read and our own earlier entry are not taken.
d=$(case_dir deb822)
cat >"$d/sources.list.d/debian.sources" <<'EOF'
Types: deb
# the machine's mirror
URIs: http://mirror.example/debian
Suites: bookworm bookworm-updates
Components: main contrib
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://mirror.example/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
printf 'Types: deb-src\nURIs: http://other.example/debian\nSuites: bookworm\nComponents: main\n' \
  >"$d/sources.list.d/kvx-src.sources"
printf 'Types: deb deb-src\nURIs: http://old.example\nSuites: bookworm\nComponents: main\n' \
  >"$d/sources.list.d/old.sources.disabled"
printf 'Enabled: no\nTypes: deb-src\nURIs: http://off.example\nSuites: bookworm\nComponents: main\n' \
  >"$d/sources.list.d/off.sources"
check deb822 'Types: deb-src
URIs: http://mirror.example/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg'

# One-line entries as debootstrap writes them, behind a proxy, without a keyring of their own.
d=$(case_dir one_line)
cat >"$d/sources.list" <<'EOF'
# written at install time
deb http://proxy.example:3142/debian bookworm main
deb http://proxy.example:3142/debian bookworm-updates main
deb http://security.debian.org/debian-security bookworm-security main
EOF
check one_line 'Types: deb-src
URIs: http://proxy.example:3142/debian
Suites: bookworm bookworm-updates
Components: main'

# One-line entries with options; another suite's entry comes first.
d=$(case_dir options)
cat >"$d/sources.list.d/mirror.list" <<'EOF'
deb [arch=amd64] https://packages.example/apt cloud-bookworm main
deb [ arch=amd64 signed-by=/etc/apt/keyrings/mirror.gpg ] https://mirror.example/debian bookworm main
EOF
check options 'Types: deb-src
URIs: https://mirror.example/debian
Suites: bookworm
Components: main
Signed-By: /etc/apt/keyrings/mirror.gpg'

# An embedded key is copied line by line.
d=$(case_dir embedded_key)
printf '%s\n' 'Types: deb' 'URIs: http://mirror.example/debian' 'Suites: bookworm' \
  'Components: main' 'Signed-By:' ' -----BEGIN PGP PUBLIC KEY BLOCK-----' ' .' ' mQINBGPL' \
  ' -----END PGP PUBLIC KEY BLOCK-----' >"$d/sources.list.d/debian.sources"
check embedded_key 'Types: deb-src
URIs: http://mirror.example/debian
Suites: bookworm
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGPL
 -----END PGP PUBLIC KEY BLOCK-----'

# A deb-src entry for the suite is there already: nothing to add.
d=$(case_dir has_src)
printf 'deb http://mirror.example/debian bookworm main\ndeb-src http://mirror.example/debian bookworm main\n' \
  >"$d/sources.list"
check has_src ''

# Nothing usable: Debian's own archive.
d=$(case_dir none)
echo 'deb http://mirror.example/debian trixie main' >"$d/sources.list"
check none 'Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg'

exit $status
