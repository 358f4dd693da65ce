#!/usr/bin/env bash
# Checks that the manual pages (man/*.scd) and the bash completion (completion/*) describe each
# program as it is: the options a program's --help lists are exactly those its page defines and
# its completion offers, and every IPX_* or KESTRO_* setting the sources read from the
# environment is described in a page.
#   check-docs.sh SOURCE_ROOT BIN_DIR
# A program that is not built is passed over. Prints what differs and exits 1 if anything does.
set -euo pipefail
root="$1" bin="$2"
status=0
differs() { echo "check-docs: $*"; status=1; }

options_of_help() {  # every --word in the usage text, and -h
  "$bin/$1" --help 2>/dev/null | grep -oE '(^|[^a-zA-Z0-9-])(--[a-z][a-z0-9-]*|-h)\b' |
    grep -oE -- '-+[a-z][a-z0-9-]*' | sort -u
}
options_of_page() {  # the options a page defines: the *--word* items at the start of a line
  grep -E '^\*-' "$1" | grep -oE -- '\*-+[a-z][a-z0-9-]*\*' | tr -d '*' | sort -u
}
options_of_completion() {  # the words of its options="..." list
  sed -n '/local options="/,/"/p' "$1" | grep -oE -- '(^|[" ])-+[a-z][a-z0-9-]*' | grep -oE -- '-+[a-z][a-z0-9-]*' |
    sort -u
}
compare() {  # compare WHAT-A NAME-A WHAT-B LIST-A LIST-B
  local missing extra
  missing="$(comm -23 <(echo "$4") <(echo "$5") | tr '\n' ' ')"
  extra="$(comm -13 <(echo "$4") <(echo "$5") | tr '\n' ' ')"
  [ -z "${missing// }" ] || differs "$1 lists $missing; $3 does not: add them there"
  [ -z "${extra// }" ] || differs "$3 has $extra; $1 does not list them: remove them, or add them to the program"
}

checked=0
for page in "$root"/man/*.scd; do
  name="$(basename "$page" .scd)"
  program="${name%.*}"
  [ -x "$bin/$program" ] || continue
  checked=$((checked + 1))
  help="$(options_of_help "$program")"
  compare "$program --help" "$program" "man/$name.scd" "$help" "$(options_of_page "$page")"
  completion="$root/completion/$program"
  if [ -f "$completion" ]; then
    compare "$program --help" "$program" "completion/$program" "$help" "$(options_of_completion "$completion")"
  else
    differs "$program has no bash completion (completion/$program)"
  fi
done
[ "$checked" -gt 0 ] || differs "no program with a manual page was found in $bin"

# The completion functions themselves, as bash calls them: WORDS... | what the last word completes to.
completes() {  # completes FILE FUNCTION EXPECTED WORD...
  local file="$1" function="$2" expected="$3"; shift 3
  local got
  got="$(bash -c 'source "$1"; shift; f="$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); "$f"; echo "${COMPREPLY[*]}"' \
           _ "$file" "$function" "$@")"
  [ "$got" = "$expected" ] || differs "completing '$*' with $(basename "$file") gives '$got', not '$expected'"
}
if [ -x "$bin/kestro-agent" ]; then
  completes "$root/completion/kestro-agent" _kestro_agent "--screen --scan" kestro-agent --sc
  completes "$root/completion/kestro-agent" _kestro_agent "1 10 11 12" kestro-agent --demo --mode 1
  completes "$root/completion/kestro-agent" _kestro_agent "" kestro-agent --port ""
  completes "$root/completion/kestro-agent" _kestro_agent "/etc/debian_version" kestro-agent -- cat /etc/debian_versio
fi
[ ! -x "$bin/kestro" ] || completes "$root/completion/kestro" _kestro "--help" kestro --he
[ ! -x "$bin/kestro-readme" ] || completes "$root/completion/kestro-readme" _kestro_readme "--version" kestro-readme --v

# Settings read from the environment, by name, in the programs' sources (tests and benchmarks
# set their own and are left out).
mapfile -t settings < <(cd "$root" && git ls-files '*.cpp' '*.hpp' 2>/dev/null | grep -vE '(^|/)(tests|bench|fuzz)/' |
  xargs grep -ohE '"(IPX|KESTRO)_[A-Z0-9_]+"' 2>/dev/null | tr -d '"' | sort -u)
for setting in "${settings[@]}"; do
  grep -q -- "\*$setting\*" "$root"/man/*.scd || differs "the sources read $setting, which no manual page describes"
done

[ "$status" -ne 0 ] || echo "check-docs: $checked pages and their completion match the programs; ${#settings[@]} settings described"
exit "$status"
