#!/usr/bin/env bash
# Ctrl-C while fct searches a large sum natively: the computation is
# abandoned at once, the session goes on, and fct works as before.
# Usage: fct_interrupt.sh path/to/quorvel. Exits 77 (skipped) without tmux.
set -u
bin=$(realpath "$1")
command -v tmux >/dev/null 2>&1 || { echo "tmux not found: fct interrupt test skipped"; exit 77; }
sock="quorvel-fct-$$"
. "$(dirname "$0")/tmux_common.sh"
cleanup() { t kill-server >/dev/null 2>&1; }
trap cleanup EXIT

t new-session -d -s q -x 120 -y 40 "$bin" || fail "tmux could not start"
waitFor "{?}"
t send-keys -t q 'x=kept' Enter
waitFor "{!} x"
# 729 terms: the search takes seconds.
t send-keys -t q '1+(x+1)^8*(y+-2)^8*(z+3)^8+-1:?P&expanded' Enter
waitFor "{!} expanded"
t send-keys -t q 'fct$!P&done' Enter
sleep 1
t send-keys -t q C-c
waitFor "interrupted: the computation has been abandoned"
screen | grep -qF "{!} done" && fail "the search was not interrupted"
t send-keys -t q 'put$(fct$(1+(x+1)^2*(y+-2)+-1) !x)' Enter
waitFor "{!} -2*(1+-1/2*y)*(1+2*x+x^2) kept"
t send-keys -t q ')' Enter
waitFor "end session? (y/n)"
t send-keys -t q y Enter
for _ in $(seq 50); do t has-session -t q 2>/dev/null || break; sleep 0.1; done
t has-session -t q 2>/dev/null && fail "the session did not end after ) and y"
echo "fct interrupt test passed"
