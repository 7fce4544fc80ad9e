#!/bin/sh
# Writes the program of every language case (the text under "--- arg") into
# the directory given as $1, one file per program, named by its checksum, so
# that the evaluation fuzzer starts from programs that reach every built-in,
# library function and method the cases use.
set -e
out=$1
cases=$(dirname "$0")/../tests/lang/cases
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
awk -v dir="$tmp" '
    /^--- arg$/ { n++; file = sprintf("%s/%05d", dir, n); inside = 1; first = 1; next }
    /^(---|===) / || /^---$/ { inside = 0; next }
    inside { printf "%s%s", (first ? "" : "\n"), $0 > file; first = 0 }
' "$cases"/*.qvt
for f in "$tmp"/*; do
    [ -s "$f" ] || continue
    cp "$f" "$out/case-$(cksum < "$f" | cut -d' ' -f1)"
done
