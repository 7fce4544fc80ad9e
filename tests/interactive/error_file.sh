#!/usr/bin/env bash
# The error file named in answer to the prompt's question receives each
# message as it is written, not when the session ends: the file holds the
# erroneous code and a later message while the session runs, and still
# holds them after the session is killed. An existing file is left alone.
# Usage: error_file.sh path/to/quorvel. Exits 77 (skipped) without tmux.
set -u
bin=$(realpath "$1")
command -v tmux >/dev/null 2>&1 || { echo "tmux not found: error-file test skipped"; exit 77; }
dir=$(mktemp -d)
sock="quorvel-errfile-$$"
. "$(dirname "$0")/tmux_common.sh"
cleanup() { t kill-server >/dev/null 2>&1; rm -rf "$dir"; }
trap cleanup EXIT

echo precious > "$dir/kept.txt"
t new-session -d -s q -x 100 -y 40 "cd $dir && env HOME=$dir QUORVEL_STATS=0 $bin" || fail "tmux could not start"
waitFor "{?}"
# An existing file is refused and stays as it was.
t send-keys -t q '(first' Enter
waitFor "{1}"
t send-keys -t q C-d
waitFor "Type name of file"
t send-keys -t q 'kept.txt' Enter
waitFor "cannot create the new file kept.txt (File exists)"
[ "$(cat "$dir/kept.txt")" = precious ] || fail "the existing file was changed"
# A new file gets the erroneous code, then later messages, at once.
t send-keys -t q '(second' Enter
waitFor "{1}"
t send-keys -t q C-d
waitFor "Type name of file"
t send-keys -t q 'errors.txt' Enter
waitFor "{!} second"
t send-keys -t q 'nosuch$x' Enter
waitFor "    F"
[ "$(screen | grep -cF "Function not found")" = 0 ] || fail "the message went to the terminal, not the file"
# Read while the session runs, then after it is killed without a chance to
# flush anything.
expected=$(printf ' in:\nsecond\nFunction not found in:\nnosuch$x')
[ "$(cat "$dir/errors.txt")" = "$expected" ] || fail "the file did not hold the messages while the session ran: $(cat "$dir/errors.txt")"
kill -KILL "$(t list-panes -t q -F '#{pane_pid}')"
[ "$(cat "$dir/errors.txt")" = "$expected" ] || { echo "FAIL: a killed session lost the messages"; exit 1; }
echo "error file: ok"
