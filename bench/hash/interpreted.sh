#!/bin/sh
# The same measure through the interpreter: a program inserts the keys 1..n
# into a hash object with a recursive function and then finds them all.
#   bench/hash/interpreted.sh [n ...]     (default 250000 500000 1000000)
# Run it by hand from the repository root after `make`.
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
quorvel=${QUORVEL:-$root/build/quorvel}
[ $# -gt 0 ] || set -- 250000 500000 1000000
for n in "$@"; do
    start=$(date +%s.%N)
    "$quorvel" "new\$hash:?h&(fill=(.!arg:0|(h..insert)\$(!arg.x)&fill\$(!arg+-1)))&(look=(.!arg:0|(h..find)\$!arg&look\$(!arg+-1)))&fill\$$n&look\$$n&put\$found"
    end=$(date +%s.%N)
    echo " n=$n: $(echo "$end - $start" | bc) s for n insertions and n lookups"
done
