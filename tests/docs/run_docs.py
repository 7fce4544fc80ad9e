#!/usr/bin/env python3
"""Runs the examples of the documentation against the built interpreter.

Usage: run_docs.py QUORVEL guide FILE.md...
       run_docs.py QUORVEL examples DIR

guide: every fenced block of a Markdown file whose info string starts with
one of the words below is part of an example:

  ```file NAME       written to NAME in the example's working directory
  ```quorvel         the program, passed as the one command-line argument;
                     `status=N` after the word gives the expected exit status
  ```command         one command line starting with `quorvel` (optionally
                     after "$ "): the words after it, split as a shell
                     would, are the interpreter's arguments; `status=N` as
                     above
  ```stdin           fed to standard input (otherwise it is empty)
  ```output          the expected standard output
  ```stderr          the expected standard error (otherwise it must be empty)
  ```session         an interactive session, run without an argument (below);
                     NAME=value words after the word are set in its
                     environment

A `file` block belongs to the program that follows it; `stdin`, `output`
and `stderr` blocks belong to the program before them (a session may have a
`stderr` block). Every program must
be followed by an `output` block, so that nothing shown goes unchecked.

In a session, a line that starts with the prompt "{?} " or a continuation
prompt "{N} " carries the user's input after it; the input lines are fed to
standard input and the transcript is rebuilt by writing each one after the
prompt that read it, as a terminal shows it. The banner is not shown, and
the session ends at the end of input, whose last prompt is not shown. The
time line "    S  ... sec" and the memory line "  N nodes ..." are compared
by their form only, since their figures vary from run to run.

examples: every DIR/NAME.qv is run as `quorvel NAME.qv` in a fresh
directory holding copies of all files of DIR, with the lines of
DIR/NAME.args, if present, as its arguments; its standard output must equal
DIR/NAME.out, its standard error must be empty and its exit status 0; a
DIR/NAME.in, if present, is fed to standard input.

Prints one line per example and ends with "N passed, N failed".
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

TIMEOUT = 30
FENCE = re.compile(r"^(`{3,})\s*(\S*)\s*(.*)$")
PROMPT = re.compile(r"\{\?\} |\{\d+\} (?:  )*")
BANNER_END = "\n\n"
MASKS = [
    (re.compile(r"(?m)^    S  .* sec$"), "    S  <time> sec"),
    (re.compile(r"(?m)^  \d+ nodes  \d+ max nodes  maxref = \d+$"), "  <memory statistics>"),
]


class Example:
    def __init__(self, source, line):
        self.source = source      # file name and line of the program, for reports
        self.line = line
        self.program = None       # None for a session
        self.args = None          # the argument list, when not the program alone
        self.session = None
        self.status = 0
        self.files = []           # (name, text)
        self.stdin = ""
        self.stdout = None
        self.stderr = ""
        self.env = {}             # added to the environment


def read_blocks(path):
    """Yields (line number, info word, rest of the info string, text) per fenced block."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        fence, word, rest = m.groups()
        start = i + 1
        j = start
        while j < len(lines) and lines[j].strip() != fence:
            j += 1
        if j == len(lines):
            raise SystemExit(f"{path}:{i + 1}: code block is not closed")
        yield i + 1, word, rest, "\n".join(lines[start:j])
        i = j + 1


def guide_examples(path):
    examples, pending_files, current, errors = [], [], None, []
    for line, word, rest, text in read_blocks(path):
        where = f"{path}:{line}"
        if word == "file":
            if not rest:
                errors.append(f"{where}: file block without a name")
            pending_files.append((rest, text + "\n"))
        elif word in ("quorvel", "command", "session"):
            current = Example(path, line)
            current.files, pending_files = pending_files, []
            if word == "command":
                words = shlex.split(text.strip().removeprefix("$ "))
                if not words or words[0] != "quorvel":
                    errors.append(f"{where}: a command block runs quorvel")
                current.program, current.args = text, words[1:]
            if word in ("quorvel", "command"):
                if word == "quorvel":
                    current.program = text
                m = re.fullmatch(r"status=(-?\d+)", rest) if rest else None
                if rest and not m:
                    errors.append(f"{where}: unknown attribute {rest!r}")
                current.status = int(m.group(1)) % 256 if m else 0
            else:
                current.session = text
                for word in rest.split():
                    name, equals, value = word.partition("=")
                    if not equals:
                        errors.append(f"{where}: a session takes NAME=value words, not {word!r}")
                    current.env[name] = value
            examples.append(current)
        elif word in ("stdin", "output", "stderr"):
            if current is None or (current.session is not None and word != "stderr"):
                errors.append(f"{where}: {word} block without a program before it")
                continue
            if word == "stdin":
                current.stdin = text + "\n"
            elif word == "output":
                current.stdout = text
            else:
                current.stderr = text
    for e in examples:
        if e.program is not None and e.stdout is None:
            errors.append(f"{e.source}:{e.line}: program without an output block")
    if pending_files:
        errors.append(f"{path}: file block without a program after it")
    return examples, errors


def run(binary, args, stdin, files, env=None):
    with tempfile.TemporaryDirectory(prefix="quorvel-docs-") as work:
        for name, text in files:
            target = os.path.join(work, name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            if isinstance(text, bytes):
                with open(target, "wb") as f:
                    f.write(text)
            else:
                with open(target, "w", encoding="utf-8") as f:
                    f.write(text)
        p = subprocess.run([binary] + args, input=stdin.encode(), cwd=work,
                           capture_output=True, timeout=TIMEOUT,
                           env=dict(os.environ, **(env or {})))
        return (p.returncode % 256, p.stdout.decode("utf-8", "replace"),
                p.stderr.decode("utf-8", "replace"))


def strip_final_newline(text):
    return text[:-1] if text.endswith("\n") else text


def trim_lines(text):
    return "\n".join(line.rstrip() for line in text.split("\n"))


def mask(text):
    for pattern, replacement in MASKS:
        text = pattern.sub(replacement, text)
    return text


def session_inputs(transcript):
    inputs = []
    for line in transcript.split("\n"):
        m = PROMPT.match(line)
        if m or line.rstrip() == "{?}":
            m = m or re.match(r"\{\?\}", line)
            inputs.append(line[m.end():])
    return inputs


def rebuild_transcript(output, inputs):
    """Writes each input line after the prompt that read it, as a terminal echoes it."""
    if BANNER_END in output:
        output = output[output.index(BANNER_END) + len(BANNER_END):]
    pieces, pos, k = [], 0, 0
    for m in PROMPT.finditer(output):
        if k == len(inputs):
            break
        pieces.append(output[pos:m.end()] + inputs[k] + "\n")
        pos, k = m.end(), k + 1
    rest = output[pos:]
    if rest.endswith("{?} \n"):       # the prompt met by the end of input
        rest = rest[:-len("{?} \n")]
    return "".join(pieces) + rest


def check(binary, e):
    """Returns a list of differences, empty when the example passed."""
    if e.session is not None:
        inputs = session_inputs(e.session)
        status, out, err = run(binary, [], "".join(i + "\n" for i in inputs), e.files, e.env)
        # trailing blanks (the prompt's own, before an empty input) are not compared
        got = trim_lines(mask(strip_final_newline(rebuild_transcript(out, inputs))))
        want = trim_lines(mask(e.session))
        expected_status = 0
    else:
        args = e.args if e.args is not None else [e.program]
        status, out, err = run(binary, args, e.stdin, e.files)
        got, want = strip_final_newline(out), e.stdout
        expected_status = e.status
    problems = []
    if got != want:
        problems.append(f"standard output differs\n--- expected\n{want}\n--- actual\n{got}")
    if strip_final_newline(err) != e.stderr:
        problems.append(f"standard error differs\n--- expected\n{e.stderr}\n--- actual\n{err}")
    if status != expected_status:
        problems.append(f"exit status {status}, expected {expected_status}")
    return problems


def example_programs(directory):
    examples, errors = [], []
    data = []
    for name in sorted(os.listdir(directory)):
        path = os.path.join(directory, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                data.append((name, f.read()))
    for name, _ in data:
        if not name.endswith(".qv"):
            continue
        stem = name[:-3]
        expected = os.path.join(directory, stem + ".out")
        if not os.path.exists(expected):
            errors.append(f"{directory}/{name}: no {stem}.out beside it")
            continue
        e = Example(f"{directory}/{name}", 1)
        e.program = name
        e.args = [name]
        given_args = os.path.join(directory, stem + ".args")
        if os.path.exists(given_args):
            with open(given_args, encoding="utf-8") as f:
                e.args += f.read().splitlines()
        e.files = data
        with open(expected, encoding="utf-8") as f:
            e.stdout = strip_final_newline(f.read())
        given = os.path.join(directory, stem + ".in")
        if os.path.exists(given):
            with open(given, encoding="utf-8") as f:
                e.stdin = f.read()
        examples.append(e)
    return examples, errors


def main(argv):
    if len(argv) < 4 or argv[2] not in ("guide", "examples"):
        print(__doc__)
        return 2
    binary = os.path.abspath(argv[1])
    examples, errors = [], []
    for target in argv[3:]:
        found, problems = guide_examples(target) if argv[2] == "guide" else example_programs(target)
        examples += found
        errors += problems
    for problem in errors:
        print(f"FORMAT {problem}")
    passed = failed = 0
    for e in examples:
        try:
            problems = check(binary, e)
        except subprocess.TimeoutExpired:
            problems = [f"no end within {TIMEOUT} s"]
        if problems:
            failed += 1
            print(f"FAIL {e.source}:{e.line}")
            for p in problems:
                print("  " + p.replace("\n", "\n  "))
        else:
            passed += 1
            print(f"ok   {e.source}:{e.line}")
    failed += len(errors)
    if not examples and not errors:
        print("no examples found")
        failed += 1
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
