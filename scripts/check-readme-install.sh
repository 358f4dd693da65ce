#!/usr/bin/env bash
# Checks the README's Install section against debian/control: its apt-get line installs exactly
# the build dependencies (Build-Depends and Build-Depends-Indep, debhelper for
# debhelper-compat, and build-essential, which every Debian build assumes), and it names every
# binary package's file at the version of debian/changelog.
#   check-readme-install.sh SOURCE_ROOT
set -euo pipefail
root="$1"
status=0
differs() { echo "check-readme-install: $*"; status=1; }

readme_deps="$(awk '/^## Install/ { on = 1 } on && /apt-get install/ { take = 1 }
                   take { print; if ($0 !~ /\\$/) exit }' "$root/README.md" |
  tr -s ' \\' '\n' | grep -E '^[a-z0-9][a-z0-9.+-]*$' | grep -vxE 'sudo|apt-get|install' | sort -u)"
# A field of the source paragraph with its continuation lines, one package a line, without
# versions, architectures or build profiles.
field() {
  awk -v name="$1:" '$1 == name { take = 1; sub(/^[^:]*:/, ""); print; next }
                     take && /^[ \t]/ { print; next } { take = 0 } /^$/ { exit }' "$root/debian/control" |
    tr ',' '\n' | sed -E 's/[[(<].*//; s/^[ \t]*//; s/[ \t]*$//' | grep -v '^$' || true
}
control_deps="$( (echo build-essential; field Build-Depends; field Build-Depends-Indep) |
  sed 's/^debhelper-compat$/debhelper/' | sort -u)"
[ -n "$readme_deps" ] || differs "the README's Install section has no apt-get install line"
[ "$readme_deps" = "$control_deps" ] ||
  differs "the README's Install section installs $(echo $readme_deps); debian/control needs $(echo $control_deps)"

version="$(sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p' "$root/debian/changelog")"
while read -r package architecture; do
  [ "$architecture" = all ] || architecture='[a-z0-9]*'
  grep -qE "\.\./${package}_${version}_${architecture}\.deb" "$root/README.md" ||
    differs "the README's Install section does not install ../${package}_${version}_*.deb"
done < <(awk '$1 == "Package:" { p = $2 } $1 == "Architecture:" && p { print p, $2; p = "" }' "$root/debian/control")

[ "$status" -ne 0 ] || echo "check-readme-install: the README installs the build dependencies and packages of debian/control"
exit "$status"
