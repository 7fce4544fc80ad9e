#!/usr/bin/env bash
# Drives the interactive interpreter at a real terminal (tmux): line editing,
# continuation lines, Ctrl-C on a line being typed and on a running
# computation, then checks that the session and its variables survived.
# Usage: session.sh path/to/quorvel. Exits 77 (skipped) without tmux.
set -u
bin=$(realpath "$1")
command -v tmux >/dev/null 2>&1 || { echo "tmux not found: interactive session test skipped"; exit 77; }
sock="quorvel-test-$$"
. "$(dirname "$0")/tmux_common.sh"
cleanup() { t kill-server >/dev/null 2>&1; }
trap cleanup EXIT

t new-session -d -s q -x 100 -y 40 "$bin" || fail "tmux could not start"
waitFor "{?}"
t send-keys -t q 'x=kept' Enter
waitFor "{!} x"
t send-keys -t q 'half typed'
sleep 0.2
t send-keys -t q C-c
sleep 0.3
t send-keys -t q '(a' Enter
waitFor "{1}"
t send-keys -t q 'b)' Enter
waitFor "{!} a b"
t send-keys -t q '(loop=a:a&!loop)&!loop' Enter
sleep 1
t send-keys -t q C-c
waitFor "interrupted: the computation has been abandoned"
t send-keys -t q 'put$(!x was !x)' Enter
waitFor "{!} kept was kept"
# A tree of 2^40 leaves in 40 shared nodes: printing it into a text would
# never end, and Ctrl-C stops it like any other computation.
t send-keys -t q '(s=a)&(d=(.!arg:%? ?r&(!s.!s):?s&d$!r|))&d$(1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38 39 40)&put$(!s,MEM):?t' Enter
sleep 1
t send-keys -t q C-c
for _ in $(seq 100); do
    [ "$(screen | grep -cF "interrupted: the computation has been abandoned")" -ge 2 ] && break
    sleep 0.1
done
[ "$(screen | grep -cF "interrupted: the computation has been abandoned")" -ge 2 ] || fail "Ctrl-C did not stop printing a huge tree"
t send-keys -t q 'put$(!x still !x)' Enter
waitFor "{!} kept still kept"
screen | grep -qF "half typed" && ! screen | grep -qF "{!} half" || fail "a line dropped by Ctrl-C was evaluated"
# History: the up arrow brings back the last line, and editing works on it.
t send-keys -t q 'put$(history one)' Enter
waitFor "{!} history one"
t send-keys -t q Up BSpace BSpace BSpace BSpace 'two)' Enter
waitFor "{!} history two"
t send-keys -t q ')' Enter
waitFor "end session? (y/n)"
t send-keys -t q y Enter
for _ in $(seq 50); do t has-session -t q 2>/dev/null || break; sleep 0.1; done
t has-session -t q 2>/dev/null && fail "the session did not end after ) and y"
echo "interactive session: ok"
