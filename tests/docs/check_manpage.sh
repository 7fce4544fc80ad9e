#!/usr/bin/env bash
# Checks that the manual page renders without warnings: formats it with groff
# in its man mode, with warnings on, and looks for the sections a reader
# needs. Exits 77 (skipped) when groff is not installed.
set -u
page=$1
command -v groff >/dev/null 2>&1 || { echo "groff not found: manual page check skipped"; exit 77; }
out=$(mktemp); err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
groff -man -Tutf8 -ww -z "$page" 2>"$err"
if [ -s "$err" ]; then echo "groff warnings:"; cat "$err"; exit 1; fi
groff -man -Tascii "$page" 2>/dev/null | col -b >"$out" 2>/dev/null || groff -man -Tascii -P-cbou "$page" >"$out"
status=0
for heading in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" DIAGNOSTICS EXAMPLES; do
    grep -q "^$heading" "$out" || { echo "missing section: $heading"; status=1; }
done
grep -q "quorvel - interpreter" "$out" || { echo "NAME line not rendered"; status=1; }
grep -q "get\$\"prog.qv\"" "$out" || { echo "program file example not rendered"; status=1; }
grep -q "quorvel file.qv \[argument...\]" "$out" || { echo "program file form not in the synopsis"; status=1; }
[ $status -eq 0 ] && echo "manual page renders: $(wc -l <"$out") lines"
exit $status
