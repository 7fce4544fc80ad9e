#!/usr/bin/env bash
# The terms that !w and !c print are sections 11 and 12 of LICENSE, word for
# word (line breaks and indentation aside).
# Usage: check_license.sh path/to/quorvel path/to/LICENSE
set -u
bin=$(realpath "$1")
license=$2
words() { tr -s ' \n' '  ' | sed 's/^ //; s/ $//'; }
section() { awk -v n="$1" '$1 == n "." {on = 1} on && /^$/ {exit} on' "$license" | words; }
# w and c are set by the session: it writes them to files.
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
(cd "$dir" && printf 'put$(!w,"w.txt",NEW)&put$(!c,"c.txt",NEW)\n' | QUORVEL_STATS=0 "$bin" >/dev/null)
status=0
for pair in "w 11" "c 12"; do
    set -- $pair
    shown=$(words <"$dir/$1.txt")
    wanted=$(section "$2")
    if [ -z "$wanted" ] || [ "$shown" != "$wanted" ]; then
        echo "FAIL: !$1 differs from section $2 of $license"
        echo "  shown:   ${shown:0:120}..."
        echo "  license: ${wanted:0:120}..."
        status=1
    fi
done
[ $status = 0 ] && echo "license: ok"
exit $status
