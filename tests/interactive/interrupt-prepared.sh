#!/usr/bin/env bash
# Ctrl-C at the prompt while a stored function runs an endless loop from
# their prepared forms: the computation is abandoned, the function's local
# name and arg are popped, and the same function and loop, changed or not,
# run correctly afterwards.
# Usage: interrupt-prepared.sh path/to/quorvel. Exits 77 (skipped) without tmux.
set -u
bin=$(realpath "$1")
command -v tmux >/dev/null 2>&1 || { echo "tmux not found: interactive interrupt test skipped"; exit 77; }
sock="quorvel-interrupt-prepared-$$"
history=2000
. "$(dirname "$0")/tmux_common.sh"
trap 't kill-server >/dev/null 2>&1' EXIT
interruptAfter() {  # seconds line: Ctrl-C after that long, then the failure shown
    local before
    before=$(interruptions)
    t send-keys -t q "$2" Enter
    sleep "$1"
    t send-keys -t q C-c
    for _ in $(seq 100); do [ "$(interruptions)" -gt "$before" ] && break; sleep 0.02; done
    [ "$(interruptions)" -gt "$before" ] || fail "no interruption within two seconds of Ctrl-C: $2"
    waitFor "    F"
    t send-keys -t q C-l
    t clear-history -t q
}
answer() {  # line expected: the result line that must follow
    t send-keys -t q "$1" Enter
    waitFor "$2"
    t send-keys -t q C-l
    t clear-history -t q
}

t new-session -d -s q -x 100 -y 40 -e QUORVEL_STATS=0 "$bin" || fail "tmux could not start"
waitFor "{?}"
answer 'x=kept' '{!} x'
answer '(f=(x.(x=!arg)&(loop=!x+1:?x&!loop)&!loop))&(g=(.!arg:?n&(l=!n+1:?n&!l)&!l))' '{!} g'
interruptAfter 0.5 'f$1'
answer 'put$(!x still)' '{!} kept still'
answer '!arg|put$(no arg)' '{!} no arg'
interruptAfter 0.5 'g$1'
answer '(x=0)&(loop=!x+1:?x&!x:<5&!loop)&(!loop|!x)' '{!} 5'
answer '(f=(x.(x=!arg)&!x*10))&f$1+f$2' '{!} 30'
interruptAfter 0.5 '(loop=!x+1:?x&!loop)&!loop'
answer '(g=(.!arg+1))&g$1+g$2+!x:>5&ok' '{!} ok'
echo "interactive interrupts of prepared bodies: ok"
