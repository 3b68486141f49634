#!/usr/bin/env bash
# Fails when a source file includes a header of a folder that its own folder
# may not use. What a folder may use is what its CMakeLists.txt links
# (nemvo_library's DEPS and target_link_libraries), followed down through
# those folders' own lists: the build's layering is the one source of truth,
# and an include the link would not cover is reported here, by file and line.
set -euo pipefail
src=${1:-"$(dirname "$0")/../src"}
cd "$src"

folders=()
for d in */; do
  [[ -f $d/CMakeLists.txt ]] && folders+=("${d%/}")
done

# direct[F]: the folders F's CMakeLists.txt names as libraries it links.
declare -A direct
for f in "${folders[@]}"; do
  direct[$f]=$(tr '\n' ' ' < "$f/CMakeLists.txt" |
    grep -oE '(nemvo_library|target_link_libraries)\([^)]*\)' |
    grep -oE '\bnemvo_[a-z]+\b' | sed 's/^nemvo_//' | grep -vx "library" | grep -vx "$f" | sort -u | tr '\n' ' ' || true)
done

# allowed[F]: F itself and everything below it.
declare -A allowed
closure() {
  local f=$1 seen=" $1 " queue=($1) next d
  while ((${#queue[@]})); do
    next=${queue[0]}
    queue=("${queue[@]:1}")
    for d in ${direct[$next]:-}; do
      [[ $seen == *" $d "* ]] && continue
      seen+="$d "
      queue+=("$d")
    done
  done
  allowed[$f]=$seen
}
for f in "${folders[@]}"; do closure "$f"; done

status=0
for f in "${folders[@]}"; do
  while IFS=: read -r file line target; do
    [[ " ${folders[*]} " == *" $target "* ]] || continue
    if [[ ${allowed[$f]} != *" $target "* ]]; then
      echo "$src/$file:$line: $f may not include $target/ (its deps:${allowed[$f]% })" >&2
      status=1
    fi
  done < <(grep -rnoE '^#include "[a-z]+/' "$f" | sed -E 's/#include "([a-z]+)\//\1/')
done
((status == 0)) && echo "check-layers: every include follows the folders' deps (${#folders[@]} folders)"
exit $status
