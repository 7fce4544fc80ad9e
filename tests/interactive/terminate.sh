#!/usr/bin/env bash
# A session at a real terminal (tmux) asked to end by SIGTERM or SIGHUP
# while it waits at the prompt: it ends at once with 128 plus the signal's
# number, and what the program wrote with fil$ and has not flushed is in
# the file. Usage: terminate.sh path/to/quorvel. Exits 77 without tmux.
set -u
bin=$(realpath "$1")
command -v tmux >/dev/null 2>&1 || { echo "tmux not found: terminal signal test skipped"; exit 77; }
dir=$(mktemp -d)
sock="quorvel-term-$$"
. "$(dirname "$0")/tmux_common.sh"
cleanup() { t kill-server >/dev/null 2>&1; rm -rf "$dir"; }
trap cleanup EXIT

# The interpreter runs under a shell that records its exit status (tmux
# may show a pane dead before it has reaped the process); the inner shell
# writes its process number and becomes the interpreter.
cat >"$dir/run.sh" <<'SCRIPT'
sh -c 'echo $$ > pid; exec "$0"' "$1"
echo $? > status
SCRIPT
for sig in TERM HUP; do
    rm -f "$dir/status" "$dir/data" "$dir/pid"
    t -f /dev/null new-session -d -s q -x 100 -y 30 -c "$dir" sh run.sh "$bin" || fail "tmux could not start"
    waitFor "{?}"
    pid=$(cat "$dir/pid")
    t send-keys -t q "fil\$(data,w)&fil\$(,STR)&fil\$(,,,$sig-written)&put\$ready" Enter
    waitFor "{!} ready"
    # A line half typed when the signal comes.
    t send-keys -t q 'half'
    sleep 0.2
    kill -s "$sig" "$pid"
    for _ in $(seq 50); do [ -s "$dir/status" ] && break; sleep 0.1; done
    [ -s "$dir/status" ] || fail "SIG$sig at the prompt did not end the session"
    status=$(cat "$dir/status")
    expected=$((128 + $(kill -l "$sig")))
    [ "$status" = "$expected" ] || fail "SIG$sig: status $status, expected $expected"
    [ "$(cat "$dir/data" 2>/dev/null)" = "$sig-written" ] || fail "SIG$sig: the fil\$ data was lost: [$(cat "$dir/data" 2>/dev/null)]"
    t kill-server >/dev/null 2>&1
done
echo "terminal signals: ok"
