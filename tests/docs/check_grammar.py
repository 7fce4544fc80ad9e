#!/usr/bin/env python3
"""Checks the TextMate grammar of .qv files: that it is valid JSON with the
keys an editor needs, that every rule is well formed and every regular
expression compiles, and that it colours a sample as expected.

Usage: check_grammar.py GRAMMAR.json SAMPLE.qv
       check_grammar.py EXTENSION_DIR SAMPLE.qv

With a directory, it is the editor extension: its package.json must declare
the language for .qv files and the grammar with its scope, every file it
names must exist and be valid JSON, and the grammar it names is checked.

The grammar is applied by a small tokenizer that follows the TextMate rules
the grammar uses (match rules, begin/end rules with nested patterns, includes
of repository entries and $self; at each point the leftmost match wins, the
earlier rule on a tie, and an end pattern before the nested ones). The
regular expressions are run with Python's re module, whose syntax agrees
with the editors' engine for the constructs used here.
"""
import json
import re
import sys

# (text as it appears in the sample, occurrence, expected scope)
EXPECTED = [
    ("{ sample.qv: a line of each kind that the editor grammar colours {nested} }", 1, "comment.block.quorvel"),
    ("=", 1, "keyword.operator.quorvel"),
    ("out", 1, "support.function.library.quorvel"),
    ("$", 1, "keyword.operator.quorvel"),
    ('"hello, "', 1, "string.quoted.double.quorvel"),
    ("!", 1, "keyword.operator.prefix.quorvel"),
    ("arg", 1, "variable.language.quorvel"),
    ("\\n", 1, "constant.character.escape.quorvel"),
    (";", 1, "keyword.operator.quorvel"),
    ("new", 1, "support.function.builtin.quorvel"),
    ("?", 1, "keyword.operator.prefix.quorvel"),
    ("-", 1, "keyword.operator.prefix.quorvel"),
    ("3/4", 1, "constant.numeric.quorvel"),
    ("put", 1, "support.function.builtin.quorvel"),
    ("LIN", 1, "constant.language.option.quorvel"),
    ("#?", 1, "keyword.operator.prefix.quorvel"),
    ("\\D", 1, "keyword.operator.calculus.quorvel"),
    ("2", 1, "constant.numeric.quorvel"),
    ("\\L", 1, "keyword.operator.calculus.quorvel"),
    ("8", 1, "constant.numeric.quorvel"),
    ("|", 1, "keyword.operator.quorvel"),
    ("~`!!", 1, "keyword.operator.prefix.quorvel"),
]
# Words that must not be coloured as what they resemble.
UNCOLOURED = [("hash", None), ("table", None), ("key", None), ("x", None), ("y", None)]


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def compile_rules(grammar):
    """Checks the rule shapes and compiles each regex in place."""
    count = 0

    def visit(rule, where):
        nonlocal count
        if not isinstance(rule, dict):
            fail(f"{where}: a rule must be an object")
        kinds = [k for k in ("match", "begin", "include") if k in rule]
        if len(kinds) != 1 and "patterns" not in rule:
            fail(f"{where}: a rule needs exactly one of match, begin, include")
        if "begin" in rule and "end" not in rule:
            fail(f"{where}: begin without end")
        for key in ("match", "begin", "end"):
            if key in rule:
                try:
                    rule["_" + key] = re.compile(rule[key])
                except re.error as e:
                    fail(f"{where}.{key}: {e}: {rule[key]!r}")
                count += 1
        if "include" in rule:
            target = rule["include"]
            if target != "$self" and not (target.startswith("#") and target[1:] in grammar["repository"]):
                fail(f"{where}: include of unknown {target!r}")
        for i, sub in enumerate(rule.get("patterns", [])):
            visit(sub, f"{where}.patterns[{i}]")

    for i, rule in enumerate(grammar["patterns"]):
        visit(rule, f"patterns[{i}]")
    for name, rule in grammar["repository"].items():
        visit(rule, f"repository.{name}")
    return count


def resolve(grammar, patterns):
    out = []
    for rule in patterns:
        if "include" in rule:
            target = rule["include"]
            if target == "$self":
                out += resolve(grammar, grammar["patterns"])
            else:
                out += resolve(grammar, [grammar["repository"][target[1:]]])
        elif "match" in rule or "begin" in rule:
            out.append(rule)
        else:
            out += resolve(grammar, rule.get("patterns", []))
    return out


def tokenize(grammar, text):
    """Returns a list of (start, end, scopes) for every scoped piece of text."""
    tokens = []
    stack = []          # open begin/end rules: (rule, start, scope list)
    pos = 0
    top = resolve(grammar, grammar["patterns"])
    while pos < len(text):
        if stack:
            rule, _, scopes = stack[-1]
            candidates = [("end", rule)] + [("rule", r) for r in resolve(grammar, rule.get("patterns", []))]
        else:
            scopes = []
            candidates = [("rule", r) for r in top]
        best = None
        for kind, rule in candidates:
            regex = rule["_end"] if kind == "end" else rule.get("_match") or rule["_begin"]
            m = regex.search(text, pos)
            if m and m.end() > m.start() or (m and kind == "end"):
                if best is None or m.start() < best[2].start():
                    best = (kind, rule, m)
        if best is None:
            break
        kind, rule, m = best
        if kind == "end":
            _, start, scopes = stack.pop()
            tokens.append((start, m.end(), scopes))
            pos = m.end()
        elif "_match" in rule:
            tokens.append((m.start(), m.end(), scopes + [rule["name"]]))
            pos = m.end()
        else:
            stack.append((rule, m.start(), scopes + [rule["name"]]))
            pos = m.end()
    if stack:
        fail(f"unclosed {stack[-1][0]['name']} at offset {stack[-1][1]}")
    return tokens


def character_scopes(tokens, length):
    """The innermost scope at every character offset (None where unscoped)."""
    scopes, depth = [None] * length, [0] * length
    for start, end, names in tokens:
        for i in range(start, end):
            if len(names) >= depth[i]:
                scopes[i], depth[i] = names[-1], len(names)
    return scopes


def find(text, piece, occurrence, after=0):
    pos = after - 1
    for _ in range(occurrence):
        pos = text.find(piece, pos + 1)
        if pos < 0:
            fail(f"the sample has no {piece!r}")
    return pos


def load_json(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, json.JSONDecodeError) as e:
        fail(f"{path}: {e}")


def extension_grammar(directory):
    """Checks the extension's manifest; returns the path of its grammar."""
    import os
    manifest = load_json(os.path.join(directory, "package.json"))
    for key in ("name", "version", "publisher", "engines", "contributes"):
        if key not in manifest:
            fail(f"package.json has no {key!r}")
    if "vscode" not in manifest["engines"]:
        fail("package.json names no vscode engine")
    languages = [l for l in manifest["contributes"].get("languages", []) if l.get("id") == "quorvel"]
    if not languages or ".qv" not in languages[0].get("extensions", []):
        fail("package.json declares no quorvel language for .qv files")
    if "configuration" in languages[0]:
        config = load_json(os.path.join(directory, languages[0]["configuration"]))
        if config.get("comments", {}).get("blockComment") != ["{", "}"]:
            fail("the language configuration does not name { } as the block comment")
    grammars = [g for g in manifest["contributes"].get("grammars", []) if g.get("language") == "quorvel"]
    if not grammars:
        fail("package.json contributes no grammar for quorvel")
    path = os.path.join(directory, grammars[0]["path"])
    if load_json(path).get("scopeName") != grammars[0].get("scopeName"):
        fail("the grammar's scopeName differs from the one package.json gives")
    return path


def main(grammar_path, sample_path):
    import os
    if os.path.isdir(grammar_path):
        grammar_path = extension_grammar(grammar_path)
    try:
        with open(grammar_path, encoding="utf-8") as f:
            grammar = json.load(f)
    except json.JSONDecodeError as e:
        fail(f"{grammar_path} is not valid JSON: {e}")
    for key in ("name", "scopeName", "fileTypes", "patterns", "repository"):
        if key not in grammar:
            fail(f"the grammar has no {key!r}")
    if grammar["scopeName"] != "source.quorvel" or "qv" not in grammar["fileTypes"]:
        fail("the grammar must be source.quorvel for .qv files")
    regexes = compile_rules(grammar)
    with open(sample_path, encoding="utf-8") as f:
        text = f.read()
    scopes = character_scopes(tokenize(grammar, text), len(text))
    problems = []
    cursor = 0
    for piece, occurrence, scope in EXPECTED:
        start = find(text, piece, occurrence, cursor)
        got = set(scopes[start:start + len(piece)])
        if got != {scope}:
            line = text.count("\n", 0, start) + 1
            problems.append(f"line {line}: {piece!r} is {sorted(map(str, got))}, expected {scope}")
        cursor = start
    for piece, _ in UNCOLOURED:
        for m in re.finditer(r"(?<![A-Za-z])" + re.escape(piece) + r"(?![A-Za-z])", text):
            got = set(scopes[m.start():m.end()]) - {None, "comment.block.quorvel"}
            if got:
                problems.append(f"{piece!r} at offset {m.start()} is coloured as {got}")
    for p in problems:
        print("FAIL: " + p)
    if problems:
        sys.exit(1)
    print(f"grammar valid: {regexes} expressions compile, {len(EXPECTED)} pieces of the sample coloured as expected")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__)
        sys.exit(2)
    main(sys.argv[1], sys.argv[2])
