#!/usr/bin/env bash
# Drives the interpreter through pipes as another program would: each result
# must arrive before more input is sent (standard output flushed before every
# read), Ctrl-C (SIGINT) while a piped session waits for input or prints a
# long result must leave the session and its variables alive, a program
# interrupted ends with 130, and a #! script runs from the shell.
# Usage: pipes.sh path/to/quorvel
set -u
bin=$(realpath "$1")
work=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    exec 7>&- 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $1"; echo "--- stdout"; cat "$work/out" 2>/dev/null; echo "--- stderr"; cat "$work/err" 2>/dev/null; exit 1; }
# Waits until the file holds the text, at most 10 s.
waitFor() {
    for _ in $(seq 100); do grep -qF -- "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
    fail "timed out waiting for: $2"
}
# Starts the interpreter with its input from a pipe that stays open (fd 7).
start() {
    rm -f "$work/in" "$work/out" "$work/err"
    mkfifo "$work/in"
    (cd "$work" && exec env QUORVEL_STATS=0 "$bin" "$@" <"$work/in" >"$work/out" 2>"$work/err") &
    pid=$!
    exec 7>"$work/in"
}
finish() {  # closes the input and gives the exit status
    exec 7>&-
    wait "$pid"
    local status=$?
    pid=
    return $status
}

# A session answers each line while its input stays open.
start
echo '(k=1)' >&7
waitFor "$work/out" "{!} k"
echo 'out$(k is !k)' >&7
waitFor "$work/out" "{!} k is 1"
# SIGINT while it waits: reported as dropped input, the later input is read.
sleep 0.2
kill -INT "$pid"
sleep 0.3
echo 'out$(still !k)' >&7
waitFor "$work/out" "{!} still 1"
# SIGINT while a continuation is pending drops the pending lines.
echo '(half' >&7
waitFor "$work/out" "{1}"
kill -INT "$pid"
sleep 0.3
echo 'out$(after !k)' >&7
waitFor "$work/out" "{!} after 1"
grep -qF "half" "$work/out" && fail "the dropped continuation was evaluated"
# SIGINT while a result of 2^40 leaves is printed: the session goes on.
echo '(s=a)&(d=(.!arg:%? ?r&(!s.!s):?s&d$!r|))&d$(1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38 39 40)&!s' >&7
sleep 1
kill -INT "$pid"
waitFor "$work/err" "interrupted: the computation has been abandoned"
echo 'out$(printed !k)' >&7
waitFor "$work/out" "{!} printed 1"
finish || fail "the session ended with status $?, expected 0"

# A program waiting for its input on standard input ends with 130.
start -
echo 'out$first;' >&7
waitFor "$work/out" "first"
kill -INT "$pid"
finish
status=$?
[ "$status" = 130 ] || fail "quorvel - ended with status $status after SIGINT, expected 130"

# A program interrupted while it computes ends with 130.
printf '(loop=a:a&!loop)&!loop\n' >"$work/loop.qv"
(cd "$work" && exec "$bin" loop.qv >"$work/out" 2>"$work/err") &
pid=$!
sleep 0.5
kill -INT "$pid"
wait "$pid"
status=$?
pid=
[ "$status" = 130 ] || fail "an interrupted program ended with status $status, expected 130"
grep -qF "interrupted: the computation has been abandoned" "$work/err" || fail "no message after the interrupt"

# A #! script runs from the shell and sees its arguments.
mkdir "$work/bin"
ln -s "$bin" "$work/bin/quorvel"
printf '#!/usr/bin/env quorvel\nout$(args !arg)\n' >"$work/greet"
chmod +x "$work/greet"
got=$(cd "$work" && PATH="$work/bin:$PATH" ./greet a "b c")
[ "$got" = "args ./greet a b c" ] || fail "the #! script wrote '$got'"

echo "pipes: ok"
