#!/usr/bin/env bash
# The stack guard never promises a stack the process cannot have: under a
# low address-space limit with a larger stack limit, a recursion too deep
# for the room there is is abandoned with the message and status 1, never
# a fault. Both ways are checked: on the interpreter's own thread, and on
# the calling thread when no thread can be made (one process allowed; as
# root this needs the unprivileged user nobody, as the limit does not bind
# root).
set -u
q=$(realpath "$1")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
deep='(f=(.!arg:0&0|1+f$(!arg+-1)))&out$(f$1000000)'
shallow='(f=(.!arg:0&0|1+f$(!arg+-1)))&out$(f$10000)'
message="stack exhausted: the computation was too deep and has been abandoned"
run() {  # run LABEL COMMAND...: the deep recursion under the limits
    local label=$1; shift
    err=$( (ulimit -v 40000; ulimit -s 30000; "$@" "$deep") 2>&1 >/dev/null ); rc=$?
    if [ "$rc" != 1 ] || [ "$(echo $err)" != "$message" ]; then
        echo "$label, deep: status $rc, stderr [$err]"; fail=1
    fi
    out=$( (ulimit -v 40000; ulimit -s 30000; "$@" "$shallow") 2>&1 ); rc=$?
    if [ "$rc" != 0 ] || [ "$out" != 10000 ]; then echo "$label, shallow: status $rc, output [$out]"; fail=1; fi
}
run "own thread" "$q"
if command -v prlimit >/dev/null; then
    if [ "$(id -u)" = 0 ]; then
        if command -v setpriv >/dev/null; then
            cp "$q" "$dir/quorvel" && chmod 755 "$dir" "$dir/quorvel"
            run "calling thread" prlimit --nproc=1 setpriv --reuid=65534 --regid=65534 --clear-groups "$dir/quorvel"
        else
            echo "setpriv missing: the calling-thread case is not checked"
        fi
    else
        run "calling thread" prlimit --nproc=1 "$q"
    fi
else
    echo "prlimit missing: the calling-thread case is not checked"
fi
exit $fail
