#!/usr/bin/env bash
# The program as linked against the order of src/main/cgi-startup-order.txt:
#   - the list still names the program's functions (a list gone stale after
#     renames is only ever noticed as memory: run scripts/startup-order.sh);
#   - the linker placed them together, not where their files put them;
#   - the start-up sections and the library call stubs lie before the code,
#     not after it;
#   - with a linker that packs them (RELOCS "packed"), the relative
#     relocations are packed, and the program still starts.
#
#   startup_order_test.sh PROGRAM ORDER-FILE [packed|unpacked]
set -euo pipefail
program=$1
order=$2
relocs=${3:-unpacked}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

grep -v '^#' "$order" | sed '/^$/d' | sort -u > "$tmp/listed"
# Defined functions: address, size, name.
nm -S --defined-only "$program" | awk 'NF == 4 && $3 ~ /^[tTwW]$/ { print $4, $1, $2 }' | sort -k1,1 > "$tmp/defined"
join "$tmp/listed" "$tmp/defined" > "$tmp/found"
listed=$(wc -l < "$tmp/listed")
found=$(cut -d' ' -f1 "$tmp/found" | sort -u | wc -l)
echo "$found of $listed listed functions are in $program"
if [ $((found * 100)) -lt $((listed * 90)) ]; then
  echo "FAIL: the list no longer matches the program: run scripts/startup-order.sh" >&2
  exit 1
fi
# Together: their span is not much more than their own size.
lo= hi=0 size=0
while read -r _ address length; do
  a=$((16#$address)) s=$((16#$length))
  if [ -z "$lo" ] || [ "$a" -lt "$lo" ]; then lo=$a; fi
  if [ $((a + s)) -gt "$hi" ]; then hi=$((a + s)); fi
  size=$((size + s))
done < "$tmp/found"
span=$((hi - lo))
echo "listed functions: $size bytes over a span of $span bytes"
if [ $((span * 2)) -gt $((size * 3)) ]; then
  echo "FAIL: the listed functions are spread over the program: was it linked with the order?" >&2
  exit 1
fi

# Section start addresses by name.
section() { readelf -SW "$program" | awk -v n="$1" '$0 ~ "] " n " " { for (i = 1; i <= NF; i++) if ($i == n) { print $(i + 2); exit } }'; }
text=$((16#$(section .text)))
for s in .init .fini .plt; do
  a=$(section "$s")
  [ -n "$a" ] || continue
  if [ $((16#$a)) -gt "$text" ]; then
    echo "FAIL: $s lies after .text: was the program linked with cgi-startup-sections.ld?" >&2
    exit 1
  fi
done
echo ".init, .fini and .plt lie before .text"
if [ "$relocs" = packed ]; then
  readelf -SW "$program" | grep -q ' \.relr\.dyn ' ||
    { echo "FAIL: the relative relocations are not packed" >&2; exit 1; }
  env -i "$program" --help >/dev/null 2>&1 ||
    { echo "FAIL: the program with packed relocations does not start" >&2; exit 1; }
  echo "relative relocations packed, and the program starts"
fi
