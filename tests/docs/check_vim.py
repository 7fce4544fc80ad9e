#!/usr/bin/env python3
"""Checks the Vim syntax file of .qv files: Vim loads it through the
ftdetect rule, and the highlight group at every character of the sample must
be the one that the TextMate grammar's check expects for that piece.

Usage: check_vim.py EDITOR/VIM-DIR SAMPLE.qv     (exits 77 without vim)
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_grammar import EXPECTED, UNCOLOURED, find  # noqa: E402

GROUPS = {
    "comment.block.quorvel": "quorvelComment",
    "keyword.operator.quorvel": "quorvelOperator",
    "support.function.library.quorvel": "quorvelLibrary",
    "support.function.builtin.quorvel": "quorvelBuiltin",
    "string.quoted.double.quorvel": "quorvelString",
    "constant.character.escape.quorvel": "quorvelEscape",
    "keyword.operator.prefix.quorvel": "quorvelPrefix",
    "variable.language.quorvel": "quorvelSpecial",
    "constant.numeric.quorvel": "quorvelNumber",
    "constant.language.option.quorvel": "quorvelOption",
    "keyword.operator.calculus.quorvel": "quorvelCalculus",
}

PROBE = r"""
set nocompatible
execute 'set runtimepath^=' . fnameescape($QV_VIMDIR)
filetype on
syntax on
execute 'edit ' . fnameescape($QV_SAMPLE)
let out = [&filetype]
for lnum in range(1, line('$'))
  let groups = []
  for col in range(1, len(getline(lnum)))
    call add(groups, synIDattr(synID(lnum, col, 1), 'name'))
  endfor
  call add(out, join(groups, ' '))
endfor
call writefile(out, $QV_OUT)
qall!
"""


def main(vimdir, sample):
    vim = shutil.which("vim")
    if not vim:
        print("vim not found: Vim syntax check skipped")
        return 77
    with tempfile.TemporaryDirectory() as work:
        probe, out = os.path.join(work, "probe.vim"), os.path.join(work, "out")
        with open(probe, "w") as f:
            f.write(PROBE)
        env = dict(os.environ, QV_VIMDIR=os.path.abspath(vimdir), QV_SAMPLE=os.path.abspath(sample), QV_OUT=out)
        subprocess.run([vim, "-u", "NONE", "-i", "NONE", "-N", "-es", "-S", probe],
                       env=env, stdin=subprocess.DEVNULL, timeout=60)
        if not os.path.exists(out):
            print("FAIL: vim wrote no result")
            return 1
        with open(out) as f:
            rows = f.read().split("\n")
    if rows[0] != "quorvel":
        print(f"FAIL: a .qv file gets the file type {rows[0]!r}, not quorvel")
        return 1
    with open(sample, encoding="utf-8") as f:
        text = f.read()
    groups = []                                   # group per character offset
    for line, row in zip(text.split("\n"), rows[1:]):
        names = row.split(" ") if line else []
        groups += names + [""]                    # the line end has no group
    problems, cursor = [], 0
    for piece, occurrence, scope in EXPECTED:
        start = find(text, piece, occurrence, cursor)
        got = set(groups[start:start + len(piece)])
        if got != {GROUPS[scope]}:
            problems.append(f"{piece!r} has {sorted(got)}, expected {GROUPS[scope]}")
        cursor = start
    for piece, _ in UNCOLOURED:
        start = 0
        while (start := text.find(piece, start)) >= 0:
            got = set(groups[start:start + len(piece)]) - {"", "quorvelComment"}
            before = text[start - 1] if start else " "
            after = text[start + len(piece)] if start + len(piece) < len(text) else " "
            if got and not before.isalpha() and not after.isalpha():
                problems.append(f"{piece!r} at offset {start} is coloured {sorted(got)}")
            start += 1
    for p in problems:
        print("FAIL: " + p)
    if problems:
        return 1
    print(f"Vim syntax: {len(EXPECTED)} pieces of the sample highlighted as expected")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
