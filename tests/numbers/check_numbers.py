"""Exact arithmetic compared with Python's int and Fraction on seeded random
programs.

Each case is a random tree of sums, differences, products, quotients and
whole powers over integers and fractions of lengths chosen around the
places where the number routines change method (one word, the length at
which results stay in limb form, the Karatsuba and transform thresholds).
Results feed further operations while they are still in limb form; then
every case reads its result in the ways that make it write its text: the
printer, str$, a string match, den$, div$ and mod$ against another operand,
comparisons with the operands and an equality with the same value computed
in another order. Any line that differs from Python's is a fault.

    check_numbers.py QUORVEL [SEED [CASES]]
"""

import os
import random
import subprocess
import sys
import tempfile
from fractions import Fraction

if hasattr(sys, "set_int_max_str_digits"):
    sys.set_int_max_str_digits(0)

# Lengths in digits: words, the limb-form threshold, one and two limbs of
# eight digits, the Karatsuba threshold (128 limbs), the transform (1500).
LENGTHS = [1, 2, 7, 8, 9, 16, 17, 19, 20, 38, 39, 40, 41, 64, 100, 250, 1017, 1024, 1031, 2100,
           12001, 12100, 13000]
BIG = 12001


def integer(rng, digits=None):
    if digits is None:
        digits = rng.choice(LENGTHS)
        if digits >= BIG and rng.random() < 0.7:  # transforms are rarer
            digits = rng.choice(LENGTHS[:14])
    kind = rng.random()
    if kind < 0.15:  # runs of nines and powers of ten: carries through every limb
        v = 10 ** digits - 1 if rng.random() < 0.5 else 10 ** (digits - 1)
    elif kind < 0.25:  # zero limbs at the bottom
        v = rng.randrange(1, 10 ** max(1, digits // 2)) * 10 ** (digits - max(1, digits // 2))
    else:
        v = rng.randrange(10 ** (digits - 1), 10 ** digits) if digits > 1 else rng.randrange(0, 10)
    return -v if rng.random() < 0.3 else v


def operand(rng):
    if rng.random() < 0.35:
        q = 0
        while q == 0:
            q = abs(integer(rng))
        return Fraction(integer(rng), q)
    return Fraction(integer(rng))


def literal(v):
    return str(v)


def size(v):
    return len(str(abs(v.numerator))) + len(str(v.denominator))


def tree(rng, depth):
    """A random (text, value) pair; None where the value would be too large
    or undefined."""
    if depth == 0 or rng.random() < 0.3:
        v = operand(rng)
        return literal(v), v
    op = rng.choice("+-*/^")
    lt, lv = tree(rng, depth - 1)
    if op == "^":
        if size(lv) > 80:
            e = rng.randrange(-2, 4)
        else:
            e = rng.randrange(-6, 40 if size(lv) < 10 else 12)
        if lv == 0 and e < 0:
            e = 2
        return "(%s)^%d" % (lt, e), lv ** e
    rt, rv = tree(rng, depth - 1)
    if size(lv) + size(rv) > 60000:
        return lt, lv
    if op == "+":
        return "(%s)+(%s)" % (lt, rt), lv + rv
    if op == "-":
        return "(%s)+-1*(%s)" % (lt, rt), lv - rv
    if op == "*":
        return "(%s)*(%s)" % (lt, rt), lv * rv
    if rv == 0:
        return "(%s)+(%s)" % (lt, rt), lv + rv
    return "(%s)*(%s)^-1" % (lt, rt), lv / rv


def euclid(x, y):
    """div$ and mod$: the remainder from 0 up to |y|."""
    q = x // y if y > 0 else -(x // -y)
    return q, x - y * q


def case(rng):
    """The program line of one case and the line it must print."""
    text, value = tree(rng, rng.randrange(1, 4))
    other = operand(rng)
    lines = []
    out = []
    # The result itself, and again after a further operation on its limbs.
    lines.append("%s:?r" % text)
    out.append(str(value))
    lines.append("!r*(%s)+1" % literal(other))
    out.append(str(value * other + 1))
    lines.append("str$(!r)")
    out.append(str(value))
    lines.append("den$!r")
    out.append(str(value.denominator))
    # Comparisons and an equality computed in another order.
    lines.append("(!r:<%s&lt|!r:>%s&gt|eq)" % (literal(other), literal(other)))
    out.append("lt" if value < other else "gt" if value > other else "eq")
    lines.append("(1+!r+-1:!r&same|differ)")
    out.append("same")
    if value.denominator == 1:
        y = other.numerator if other.numerator != 0 else 7
        q, m = euclid(value.numerator, y)
        lines.append("div$(!r,%d) mod$(!r,%d)" % (y, y))
        out.append("%d %d" % (q, m))
        t = str(value.numerator)
        if value.numerator >= 0:
            d = t[rng.randrange(len(t))]
            k = t.index(d)
            lines.append('(@(!r:?a %s ?b)&str$(!a "|" !b)|nomatch)' % d)
            out.append(t[:k] + "|" + t[k + 1:])
    program = '((%s)&put$(!r,LIN)&put$" "%s|put$FAIL)&put$"\\n"' % (
        lines[0], "".join('&put$(%s,LIN)&put$" "' % ln for ln in lines[1:]))
    return program, " ".join(out) + " "


def run(quorvel, programs):
    with tempfile.NamedTemporaryFile("w", suffix=".qv", delete=False) as f:
        f.write("\n".join(programs) + "\n")
        path = f.name
    try:
        p = subprocess.run([quorvel, path], capture_output=True, text=True, timeout=600)
    finally:
        os.unlink(path)
    if p.returncode != 0 or p.stderr:
        print("interpreter status %d, stderr: %s" % (p.returncode, p.stderr[:2000]))
    return p.stdout.split("\n")


def main():
    quorvel = sys.argv[1]
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 26
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 600
    rng = random.Random(seed)
    cases = [case(rng) for _ in range(count)]
    failures = 0
    batch = 100
    for start in range(0, count, batch):
        chunk = cases[start:start + batch]
        got = run(quorvel, [p for p, _ in chunk])
        for k, (program, want) in enumerate(chunk):
            line = got[k] if k < len(got) else "<no output>"
            if line != want:
                failures += 1
                if failures <= 5:
                    print("case %d (seed %d) differs" % (start + k, seed))
                    print("  program: %s" % program[:600])
                    print("  got:     %s" % line[:600])
                    print("  want:    %s" % want[:600])
    print("%d cases, %d differ (seed %d)" % (count, failures, seed))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
