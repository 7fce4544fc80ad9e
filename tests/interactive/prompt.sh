#!/usr/bin/env bash
# The session's rules at a real terminal (tmux): a value applied as a
# function, Ctrl-C on pending continuation lines and Ctrl-C while a long
# result is printed each return to the prompt with the variables intact,
# and the history of one session is there in the next (~/.quorvel_history).
# Usage: prompt.sh path/to/quorvel. Exits 77 (skipped) without tmux.
set -u
bin=$(realpath "$1")
command -v tmux >/dev/null 2>&1 || { echo "tmux not found: prompt test skipped"; exit 77; }
home=$(mktemp -d)
sock="quorvel-prompt-$$"
. "$(dirname "$0")/tmux_common.sh"
cleanup() { t kill-server >/dev/null 2>&1; rm -rf "$home"; }
trap cleanup EXIT
count() { screen | grep -cF -- "$1"; }
waitFor() {  # waits until the screen shows the text at least N times (default 1), at most 10 s
    for _ in $(seq 100); do [ "$(count "$1")" -ge "${2:-1}" ] && return 0; sleep 0.1; done
    echo "timed out waiting for: $1"; screen; exit 1
}
session() { t new-session -d -s q -x 100 -y 40 "env HOME=$home QUORVEL_STATS=0 $bin" || fail "tmux could not start"; }
ended() { for _ in $(seq 50); do t has-session -t q 2>/dev/null || return 0; sleep 0.1; done; return 1; }

session
waitFor "{?}"
t send-keys -t q '(x=kept)' Enter
waitFor "{!} x"
t send-keys -t q '(f=3)&f$2' Enter
waitFor "The following is not a function"
t send-keys -t q 'put$(one !x)' Enter
waitFor "{!} one kept"
# Ctrl-C with a continuation pending drops both lines and shows the first prompt.
t send-keys -t q '(pending' Enter
waitFor "{1}"
t send-keys -t q 'more'
sleep 0.2
t send-keys -t q C-c
sleep 0.3
t send-keys -t q 'put$(two !x)' Enter
waitFor "{!} two kept"
screen | grep -qF "{!} pending" && fail "the dropped continuation was evaluated"
screen | grep -qF "{1}   put" && fail "the prompt after Ctrl-C was still a continuation"
# Ctrl-C while a result of 2^40 leaves is being printed.
t send-keys -t q '(s=a)&(d=(.!arg:%? ?r&(!s.!s):?s&d$!r|))&d$(1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38 39 40)&!s' Enter
sleep 1
t send-keys -t q C-c
waitFor "interrupted: the computation has been abandoned"
t send-keys -t q 'put$(three !x)' Enter
waitFor "{!} three kept"
t send-keys -t q ')' Enter
waitFor "end session? (y/n)"
t send-keys -t q y Enter
ended || fail "the session did not end after ) and y"

# The next session finds the history of this one (the answer y is its last line).
[ -f "$home/.quorvel_history" ] || { echo "FAIL: no history file"; exit 1; }
[ "$(stat -c %a "$home/.quorvel_history")" = 600 ] || { echo "FAIL: the history file is readable by others"; exit 1; }
session
waitFor "{?}"
t send-keys -t q Up Up Up
waitFor "{?} put\$(three !x)"
t send-keys -t q Enter
waitFor "{!} three"
t send-keys -t q ')y' Enter
ended || fail "the second session did not end after )y"
echo "prompt: ok"
