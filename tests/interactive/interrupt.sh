#!/usr/bin/env bash
# Ctrl-C at the prompt on long computations (an exact power in its last
# squarings, printing a tree nested a million deep, the gcd that reduces a
# fraction of million-digit numbers, new$ of a class holding a tree of 2^40
# leaves in 40 shared nodes): each is abandoned within a second, it fails
# (a print cut short is no result), and the session goes on with its
# variables. The abandoned object is released after the interruption has
# been reported: its die method is found and runs, and the prompt comes
# back without a second Ctrl-C; a die method that runs on there is
# abandoned by the next Ctrl-C, and the session still goes on.
# Usage: interrupt.sh path/to/quorvel. Exits 77 (skipped) without tmux.
set -u
bin=$(realpath "$1")
command -v tmux >/dev/null 2>&1 || { echo "tmux not found: interactive interrupt test skipped"; exit 77; }
dir=$(mktemp -d)
sock="quorvel-interrupt-$$"
history=2000
. "$(dirname "$0")/tmux_common.sh"
cleanup() { t kill-server >/dev/null 2>&1; rm -rf "$dir"; }
trap cleanup EXIT
# Sends the line, lets it run, presses Ctrl-C and requires one more
# interruption message within a second.
prompts() { screen | grep -cF "{?}"; }
interruptAfter() {  # seconds line
    local before shown
    before=$(interruptions)
    shown=$(prompts)
    t send-keys -t q "$2" Enter
    sleep "$1"
    [ "$(prompts)" -gt "$shown" ] && fail "ended before Ctrl-C: $2"
    t send-keys -t q C-c
    for _ in $(seq 100); do
        [ "$(interruptions)" -gt "$before" ] && break
        sleep 0.01
    done
    [ "$(interruptions)" -gt "$before" ] || fail "no interruption within a second of Ctrl-C: $2"
    for _ in $(seq 100); do [ "$(prompts)" -gt "$shown" ] && break; sleep 0.1; done
    [ "$(prompts)" -gt "$shown" ] || fail "no prompt after the interruption: $2"
    screen | grep -v "^$" | tail -4 | grep -qx "    F" || fail "the abandoned computation did not fail: $2"
}

printf '%*s' 2000000 '' | tr ' ' '(' >"$dir/deep.qv"
printf 'a' >>"$dir/deep.qv"
printf '%*s' 2000000 '' | sed 's/ /.b)/g' >>"$dir/deep.qv"
{
    printf '(s=x)'
    for _ in $(seq 40); do printf '&(!s.!s):?s'; done
    printf "&'(\$s,(die=(.out\$died))):(=?c)&(s=);\n"
} >"$dir/shared.qv"
cd "$dir" || exit 1
t new-session -d -s q -x 100 -y 40 "$bin" || fail "tmux could not start"
waitFor "{?}"
t send-keys -t q 'x=kept' Enter
waitFor "{!} x"
interruptAfter 2.5 'out$(2^(10^9))'
interruptAfter 1 'put$(get$"deep.qv","/dev/null",NEW)&ok'
interruptAfter 0.5 '(3^(10^6)+1)*(2^(10^6)+1)^-1'
t send-keys -t q 'get$"shared.qv"&ok' Enter
waitFor "{!} ok"
interruptAfter 1 'new$c&ok'
screen | grep -qx "died" || fail "the die method of the abandoned object did not run"
t send-keys -t q '(d=(die=(.out$dying&(spin=1&!spin)&!spin)))&ok' Enter
waitFor "{!} ok"
before=$(interruptions)
shown=$(prompts)
t send-keys -t q '(new$d) (3^(10^6)+1)*(2^(10^6)+1)^-1' Enter
sleep 0.5
t send-keys -t q C-c
waitFor "dying"
sleep 0.5
[ "$(prompts)" -gt "$shown" ] && fail "the endless die method ended by itself"
t send-keys -t q C-c
for _ in $(seq 100); do [ "$(prompts)" -gt "$shown" ] && break; sleep 0.1; done
[ "$(prompts)" -gt "$shown" ] || fail "no prompt after Ctrl-C in a die method"
[ "$(interruptions)" -eq $((before + 2)) ] || fail "not two interruptions for the endless die method"
t send-keys -t q 'put$(!x still !x)' Enter
waitFor "{!} kept still kept"
t send-keys -t q ')' Enter
waitFor "end session? (y/n)"
t send-keys -t q y Enter
for _ in $(seq 50); do t has-session -t q 2>/dev/null || break; sleep 0.1; done
t has-session -t q 2>/dev/null && fail "the session did not end after ) and y"
echo "interactive interrupts: ok"
