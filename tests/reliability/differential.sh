#!/usr/bin/env bash
# The optimised interpreter against the general-path one (every fast path
# off): each program of the evaluation fuzz corpus and each language case's
# program is run by both, in a fresh directory with nothing on standard
# input, and their standard output, standard error, exit status and the
# files left in the directory must be identical.
#
#     differential.sh QUORVEL QUORVEL_GENERAL [JOBS]
#
# A program without NUL bytes is given as the command-line expression (as
# the language cases give it); one with them is run as a program file. A
# run that does not end within its time (15 s, the general build 45 s; a recursion that fills the stack takes seconds) is
# reported and counted apart, not compared. Exit 1 when any program
# differs; 77 when a binary is missing.
set -u
fast=$(realpath "$1" 2>/dev/null) general=$(realpath "$2" 2>/dev/null) jobs=${3:-4}
for b in "$fast" "$general"; do
    [ -x "$b" ] || { echo "skipped: no interpreter at ${b:-?}"; exit 77; }
done
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/programs" "$work/runs"
cp "$root"/fuzz/corpus/eval/* "$work/programs/" 2>/dev/null
"$root/fuzz/seeds-from-cases.sh" "$work/programs" || exit 1

# runOne PROGRAM BINARY LIMIT OUT: the run's record in the directory OUT.
runOne() {
    local prog=$1 bin=$2 limit=$3 out=$4
    mkdir -p "$out/dir"
    cd "$out/dir" || return
    if [ "$(tr -d '\000' <"$prog" | wc -c)" = "$(wc -c <"$prog")" ]; then
        QUORVEL_STATS=0 timeout -s KILL "$limit" "$bin" "$(cat "$prog")" >../stdout 2>../stderr </dev/null
    else
        cp "$prog" ../prog.qv
        QUORVEL_STATS=0 timeout -s KILL "$limit" "$bin" ../prog.qv >../stdout 2>../stderr </dev/null
    fi
    echo $? >../status
    find . -type f -print0 | sort -z | xargs -0 -r sha1sum >../files
    cd - >/dev/null || return
}

# compareOne PROGRAM: prints "same", "timeout" or "differs NAME: ...".
compareOne() {
    local prog=$1 name
    name=$(basename "$prog")
    local a=$work/runs/$name.fast b=$work/runs/$name.general
    runOne "$prog" "$fast" 15 "$a" 2>/dev/null  # (the shell's note of a killed run)
    runOne "$prog" "$general" 45 "$b" 2>/dev/null
    if [ "$(cat "$a/status")" = 137 ] || [ "$(cat "$b/status")" = 137 ]; then
        echo "timeout $name"
    else
        local what=
        for part in stdout stderr status files; do
            cmp -s "$a/$part" "$b/$part" || what="$what $part"
        done
        if [ -z "$what" ]; then echo same; else echo "differs $name:$what"; fi
    fi
    rm -rf "$a" "$b"
}
export -f runOne compareOne
export fast general work

ls "$work/programs" | sed "s|^|$work/programs/|" |
    xargs -P "$jobs" -I{} bash -c 'compareOne "$1"' _ {} >"$work/results"
total=$(wc -l <"$work/results")
same=$(grep -c '^same$' "$work/results")
grep '^timeout' "$work/results"
grep '^differs' "$work/results"
differing=$(grep -c '^differs' "$work/results")
echo "differential: $total programs, $same identical, $differing differing, $(grep -c '^timeout' "$work/results") timed out"
[ "$differing" = 0 ]
