#!/usr/bin/env bash
# scripts/check-layers.sh on a tree of three folders: an include that goes
# down (directly or through another folder's deps) passes, one that goes up
# fails naming its file and line; and the project's own tree passes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
check=$here/../../scripts/check-layers.sh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$tmp/src/low" "$tmp/src/mid" "$tmp/src/top"
echo 'nemvo_library(low DEPS ${CMAKE_DL_LIBS})' > "$tmp/src/low/CMakeLists.txt"
echo 'nemvo_library(mid DEPS nemvo_low)' > "$tmp/src/mid/CMakeLists.txt"
printf 'add_library(nemvo_top STATIC A.cpp)\ntarget_link_libraries(nemvo_top PUBLIC\n  nemvo_mid)\n' > "$tmp/src/top/CMakeLists.txt"
echo '#include "low/L.h"' > "$tmp/src/low/L.cpp"
echo '#include "low/L.h"' > "$tmp/src/mid/M.cpp"
printf '#include <string>\n#include "low/L.h"\n#include "mid/M.h"\n' > "$tmp/src/top/A.cpp"
"$check" "$tmp/src" > /dev/null || fail "a tree whose includes all go down was refused"

printf '// the top\n#include "top/A.h"\n' > "$tmp/src/low/Up.cpp"
if "$check" "$tmp/src" 2> "$tmp/err" > /dev/null; then fail "low including top/ passed"; fi
grep -q 'src/low/Up.cpp:2: low may not include top/' "$tmp/err" || fail "the report does not name the file and line: $(cat "$tmp/err")"

"$check" || fail "the project's own tree breaks its layering"
echo "check-layers: passed"
