#!/usr/bin/env bash
# Under a lowered address-space limit the interpreter still starts (smaller
# reservations), and a program that exhausts memory ends with the
# memory-full message and status 1, never a signal.
set -u
q="$1"
fail=0
out=$( (ulimit -v 100000; "$q" 'out$hello') 2>&1 ); rc=$?
if [ "$rc" != 0 ] || [ "$out" != hello ]; then echo "start under 100 MB: status $rc, output [$out]"; fail=1; fi
err=$( (ulimit -v 400000; "$q" '(a=x)&(g=(.str$(!a !a):?a&g$!arg))&g$1') 2>&1 >/dev/null ); rc=$?
if [ "$rc" != 1 ] || ! [[ "$err" =~ ^memory\ full\ \(requested\ block\ of\ [0-9]+\ bytes\ could\ not\ be\ allocated\)$ ]]; then
  echo "doubling text under 400 MB: status $rc, stderr [$err]"; fail=1
fi
# A billion values for one variable ask for a block larger than the limit:
# the message names the size asked for, a multiple of the slot size.
err=$( (ulimit -v 400000; "$q" 'tbl$(x,1111111111)') 2>&1 >/dev/null ); rc=$?
if [ "$rc" != 1 ] || [ "$err" != "memory full (requested block of 17179869176 bytes could not be allocated)" ]; then
  echo "tbl\$ of a billion values under 400 MB: status $rc, stderr [$err]"; fail=1
fi
# An exact power whose text (three gigabytes) is beyond the address-space
# limit is refused at once, before the squarings that would take minutes.
err=$( (ulimit -v 400000; timeout 10 "$q" 'out$(2^(10^10))') 2>&1 >/dev/null ); rc=$?
if [ "$rc" != 1 ] || [ "$err" != "memory full (requested block of 3010299968 bytes could not be allocated)" ]; then
  echo "2^(10^10) under 400 MB: status $rc, stderr [$err]"; fail=1
fi
exit $fail
