#!/usr/bin/env bash
# Checks every #include "FOLDER/..." in the source tree against the layer table of the top-level
# CMakeLists.txt (KESTRO_LAYERS), which CMake passes here:
#   check-layers.sh SOURCE_ROOT "pc=" "toolkit=pc" ... "link/tests=ipx tests"
# A file in FOLDER may include from FOLDER and from the folders on FOLDER's line; a file under
# FOLDER/tests/ also from those on the FOLDER/tests line. A top-level folder that holds C++
# sources and has no line is reported too, so that a new folder starts with its place in the table.
# Prints each wrong-way include as FILE:LINE and exits 1 if there is any.
set -euo pipefail
root="$1"; shift
declare -A allowed
for line in "$@"; do allowed["${line%%=*}"]="${line#*=}"; done

cd "$root"
# The top-level folders that hold C++ sources, leaving out build trees and packaging.
mapfile -t folders < <(git ls-files '*.cpp' '*.hpp' '*.h' 2>/dev/null | cut -d/ -f1 | sort -u)
if [ ${#folders[@]} -eq 0 ]; then
  mapfile -t folders < <(find . -mindepth 2 \( -name '*.cpp' -o -name '*.hpp' \) -not -path './build*' \
    -not -path './obj-*' -not -path './debian/*' | cut -d/ -f2 | sort -u)
fi

failures=0
is_allowed() {  # is_allowed FROM-FOLDER TEST? TARGET-FOLDER
  local folder="$1" in_tests="$2" target="$3" word
  [ "$target" = "$folder" ] && return 0
  for word in ${allowed[$folder]}; do [ "$word" = "$target" ] && return 0; done
  if [ "$in_tests" = 1 ]; then
    for word in ${allowed[$folder/tests]:-}; do [ "$word" = "$target" ] && return 0; done
  fi
  return 1
}

for folder in "${folders[@]}"; do
  [ -d "$folder" ] || continue
  if [ -z "${allowed[$folder]+set}" ]; then
    echo "check-layers: $folder/ holds sources but has no line in KESTRO_LAYERS (top-level CMakeLists.txt)"
    failures=$((failures + 1))
    continue
  fi
  while IFS= read -r hit; do
    file="${hit%%:*}"; rest="${hit#*:}"; number="${rest%%:*}"; text="${rest#*:}"
    target="$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^/"]+)\/.*/\1/' <<<"$text")"
    # Only the project's own folders are layers; "CLI/CLI.hpp" and the like are not.
    [ -n "${allowed[$target]+set}" ] || [ -d "$target" ] || continue
    in_tests=0 layer="$folder"
    case "$file" in "$folder"/tests/*) in_tests=1 layer="$folder/tests" ;; esac
    if ! is_allowed "$folder" "$in_tests" "$target"; then
      echo "$file:$number: includes $target/, which the layer table does not allow for $layer"
      failures=$((failures + 1))
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^/"]+/' "$folder" \
             --include='*.cpp' --include='*.hpp' --include='*.h' || true)
done

if [ "$failures" -gt 0 ]; then
  echo "check-layers: $failures wrong-way include(s)"
  exit 1
fi
echo "check-layers: every include follows the layer table (${#folders[@]} folders)"
