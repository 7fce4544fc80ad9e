#!/bin/sh
# Reading a JSON document of about 100 MB: the interpreter's get$ with JSN
# against Python's json.load, in one run, on the same file.
#   bench/json/run.sh [path/to/quorvel] [size in bytes]
# Run it by hand from the repository root after `make`. Prints the wall
# time of each (best of three) and the ratio interpreter / Python.
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
Q=$(realpath "${1:-$root/build/quorvel}")
size=${2:-100000000}
PY=/usr/bin/python3
[ -x "$PY" ] || PY=$(command -v python3)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$PY" "$root/bench/json/make_document.py" "$dir/doc.json" "$size"
cd "$dir"
best() {
    b=
    for i in 1 2 3; do
        s=$(date +%s.%N)
        "$@" >/dev/null
        e=$(date +%s.%N)
        t=$(echo "$e - $s" | bc)
        if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi
    done
    echo "$b"
}
q=$(best "$Q" 'get$("doc.json",JSN):?d&put$ok')
p=$(best "$PY" -c 'import json; json.load(open("doc.json", encoding="utf-8")); print("ok")')
printf 'document: %s bytes\n' "$(wc -c < doc.json)"
printf 'quorvel get$(doc.json,JSN)   %8.3f s\n' "$q"
printf 'python json.load             %8.3f s\n' "$p"
printf 'ratio quorvel / python       %8.2f\n' "$(echo "$q / $p" | bc -l)"
