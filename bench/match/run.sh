#!/usr/bin/env bash
# Times the matchers on generated programs, to show how their cost grows
# with the size of the subject. Run by hand from the repository root:
#
#     bench/match/run.sh [path/to/quorvel] [repeats]
#
# Each measurement runs a program twice: once building the subject only,
# once building it and matching it `repeats` times; the difference divided
# by the repeats is the time of one match. Every program also prints a
# short check of what the last match bound, so a wrong answer shows.
set -eu
Q=$(realpath "${1:-build/quorvel}")
R=${2:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

seconds() {  # wall-clock seconds of one run of the program $1
    local t0 t1
    t0=$(date +%s%N)
    "$Q" "$1" >out.txt
    t1=$(date +%s%N)
    echo "scale=4; ($t1 - $t0) / 1000000000" | bc
}

# One match costs (with - without) / R; prints the size, the time and the check.
measure() {  # label, size, setup program, match expression, check expression
    local label=$1 size=$2 setup=$3 m=$4 check=$5 program base with i
    program=$setup
    for ((i = 0; i < R; i++)); do program="$program&$m"; done
    base=$(seconds "$setup&put\$ok")
    with=$(seconds "$program&put\$($check)")
    printf '%-28s %9s  %8.4f s per match   check: %s\n' "$label" "$size" \
        "$(echo "scale=6; ($with - $base) / $R" | bc)" "$(head -c 60 out.txt)"
}

# A blank list of 10^k elements x, then a, then y, built by repeated
# tenfold copies (no list is read from a file).
list_program() {  # k
    local p="(x x x x x x x x x x):?l" i
    for ((i = 1; i < $1; i++)); do p="$p&(!l !l !l !l !l !l !l !l !l !l):?l"; done
    echo "$p&(!l a y):?l"
}

# A text of n characters: n-10 characters of filler, then LITERAL and one
# more, in a file read as one atom.
text_file() {  # n, file
    head -c $(($1 - 8)) /dev/zero | tr '\0' 'x' >"$2"
    printf 'LITERALz' >>"$2"
}

# Words of 1 to 9 letters separated by single blanks, n bytes in all, with
# a blank at both ends.
words_file() {  # n, file
    awk -v n="$1" 'BEGIN { srand(7); printf " "; len = 1; while (len < n - 10) {
        w = int(rand() * 9) + 1; printf "%s ", substr("abcdefghi", 1, w); len += w + 1 } }' >"$2"
}

echo "tree: (LIST:? a ?r) over a blank list"
for k in 4 5 6; do
    measure "list" "10^$k" "$(list_program $k)" '!l:? a ?r' '!r'
done

echo "tree: (LIST:?x a ?r), the front part bound at every split"
for k in 4 5 6; do
    measure "list, front part bound" "10^$k" "$(list_program $k)" '!l:?x a ?r' '!r'
done

echo "text: @(TEXT:?x LITERAL ?y) over one atom"
for k in 4 5 6; do
    text_file $((10 ** k)) t$k.txt
    measure "text" "10^$k" "get\$(\"t$k.txt\",STR):?t" '@(!t:?x LITERAL ?y)' '!y'
done

# Every word is bound in turn by a condition that fails, so the split loop
# goes on to the next blank: only single words are ever copied.
echo "words: a word loop by backtracking, and a recursive loop binding the rest"
for k in 4 5 6; do
    words_file $((10 ** k)) w$k.txt
    measure "words by backtracking" "10^$k" "get\$(\"w$k.txt\",STR):?t" \
        '(@(!t:? " " (%?w " " ?&~))|)' '!w'
done
# The usual loop «@(!text:?word " " ?text)» copies the rest of the text at
# every word, so it is quadratic in the length of the text whatever the
# matcher does; its recursion is one call per word.
for k in 4 5; do
    measure "words binding the rest" "10^$k" \
        "get\$(\"w$k.txt\",STR):?t&(f=(.@(!arg:%?w \" \" ?r)&f\$!r|))" 'f$!t' '!w'
done
