#!/usr/bin/env bash
# The edges of the process: standard descriptors closed at start, standard
# output that cannot be written, a reader that closes the pipe, and the
# signals that ask the program to end. Each must leave the files the
# program wrote complete and end with the conventional status.
# Usage: streams.sh path/to/quorvel
set -u
q=$(realpath "$1")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
fail=0
check() {  # check NAME ACTUAL EXPECTED
    if [ "$2" != "$3" ]; then echo "$1: got [$2], expected [$3]"; fail=1; fi
}
writeData='fil$("d.txt",w)&fil$(,STR)&fil$(,,,DATA)'

# A closed standard descriptor is not taken by the next file opened.
rm -f d.txt
"$q" "$writeData&(put\$(x,\"/no/f\",NEW)|)" 2>&-; rc=$?
check "closed stderr: status" "$rc" 0
check "closed stderr: data file" "$(cat d.txt)" DATA
rm -f d.txt
"$q" "$writeData&out\$hello" >&-; rc=$?
check "closed stdout: status" "$rc" 0
check "closed stdout: data file" "$(cat d.txt)" DATA
rm -f d.txt
# (Standard input is empty, not the data file.)
out=$("$q" "$writeData&(fil\$(,SET,-1)|)&fil\$(\"d.txt\",r)&get\$(stdin,STR):?l&out\$(line !l)" <&-); rc=$?
check "closed stdin: status" "$rc" 0
check "closed stdin: output" "$out" "line"
check "closed stdin: data file" "$(cat d.txt)" DATA

# Standard output that cannot be written: a message and status 1.
err=$("$q" 'out$hi' 2>&1 >/dev/full); rc=$?
check "full output: status" "$rc" 1
check "full output: message" "$err" "write error on standard output: No space left on device"
err=$(echo 'out$hi' | "$q" 2>&1 >/dev/full); rc=$?
check "full output of a session: status" "$rc" 1

# A reader that stops reading: quiet, status 141, the files complete.
countdown='(g=(.!arg:0|out$!arg&g$(!arg+-1)))&g$100000'
rm -f d.txt
"$q" "$writeData&$countdown" 2>err.txt | head -c1 >/dev/null; rc=${PIPESTATUS[0]}
check "closed pipe: status" "$rc" 141
check "closed pipe: stderr" "$(cat err.txt)" ""
check "closed pipe: data file" "$(cat d.txt)" DATA
# The same when the closed pipe is found only by the last flush.
rm -f d.txt
"$q" "$writeData&(i=0)&(l=(!i+1:?i:<1000000)&!l|)&!l&put\$x" 2>err.txt | true; rc=${PIPESTATUS[0]}
check "pipe closed before the last flush: status" "$rc" 141
check "pipe closed before the last flush: stderr" "$(cat err.txt)" ""
check "pipe closed before the last flush: data file" "$(cat d.txt)" DATA
# With SIGPIPE ignored by the parent the closed pipe is a write error.
rm -f d.txt
(trap '' PIPE; "$q" "$writeData&$countdown" 2>err.txt | head -c1 >/dev/null; echo "${PIPESTATUS[0]}" >rc.txt)
check "closed pipe, SIGPIPE ignored: status" "$(cat rc.txt)" 1
check "closed pipe, SIGPIPE ignored: message" "$(cat err.txt)" "write error on standard output: Broken pipe"
check "closed pipe, SIGPIPE ignored: data file" "$(cat d.txt)" DATA

# SIGTERM while a piped session waits for its next line: the status is
# 143, buffered output and fil$ data are written out, the later input is
# not evaluated.
rm -f d.txt
"$q" >out.txt 2>err.txt < <(echo "$writeData&put\$ready"; sleep 3; echo 'out$late') & pid=$!
sleep 1; kill -TERM "$pid"; wait "$pid"; rc=$?
check "SIGTERM waiting for input: status" "$rc" 143
check "SIGTERM waiting for input: data file" "$(cat d.txt)" DATA
grep -q '{!} ready' out.txt || { echo "SIGTERM waiting for input: output lost: [$(cat out.txt)]"; fail=1; }
grep -q late out.txt && { echo "SIGTERM waiting for input: later input was evaluated"; fail=1; }
check "SIGTERM waiting for input: stderr" "$(cat err.txt)" ""

# SIGHUP during an endless computation: status 129, output and data kept.
loop='(i=0)&(l=(!i+1:?i)&!l)&!l'
rm -f d.txt
"$q" "$writeData&put\$buffered&$loop" >out.txt & pid=$!
sleep 1; kill -HUP "$pid"; wait "$pid"; rc=$?
check "SIGHUP computing: status" "$rc" 129
check "SIGHUP computing: output" "$(cat out.txt)" buffered
check "SIGHUP computing: data file" "$(cat d.txt)" DATA
# A SIGHUP ignored at start (nohup) stays ignored.
rm -f d.txt
(trap '' HUP; exec "$q" "$writeData&put\$buffered&$loop") >out.txt & pid=$!
sleep 1; kill -HUP "$pid"; sleep 0.5
if kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid"; wait "$pid"; rc=$?
    check "ignored SIGHUP, then SIGTERM: status" "$rc" 143
    check "ignored SIGHUP, then SIGTERM: data file" "$(cat d.txt)" DATA
else
    echo "an ignored SIGHUP ended the program"; fail=1
fi
exit $fail
