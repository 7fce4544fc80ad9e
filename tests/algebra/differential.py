"""Random expressions over sums, products, powers with whole, negative and
rational exponents, logarithms to several bases, e, i, pi and derivatives,
compared with SymPy by value, and two properties of the printed results.

Each case is a random tree. The interpreter evaluates its text; the printed
result is read back and compared with SymPy's value of the same tree at
random points (every symbol a positive rational, to many digits). The
result must also be a fixed point (evaluated again it prints the same text)
and must not depend on the order of operands (the tree with the operands of
every sum and product shuffled prints the same text).

The language takes words for positive numbers; RULES_FOR_POSITIVE_WORDS
lists the rules that hold only for such values, with the reason, and the
points are chosen positive. Any difference in value is a fault.
"""

import random
from fractions import Fraction

import mpmath
import sympy

SYMBOLS = ["x", "y", "z"]
SYM = {s: sympy.Symbol(s) for s in SYMBOLS}

# The rules that differ from SymPy's principal values where the words stand
# for numbers that are not positive. The language takes every word other
# than i, pi and e for a positive number and uses these rules where they
# hold for every positive value of the words (on constants only where they
# keep the principal value). The points the values are compared at are
# therefore positive; at other points these rules would legitimately give
# other values than SymPy, for the reason given with each.
RULES_FOR_POSITIVE_WORDS = [
    ("(a*b)^c = a^c*b^c",
     "the angles of a and b need not add up to the angle of a*b: for a = b = -1 "
     "and c = 1/2 the left side is 1, the right side -1"),
    ("(a^b)^c = a^(b*c)",
     "b times the angle of a need not be a principal angle: ((-1)^2)^(1/2) is 1, "
     "(-1)^1 is -1"),
    ("b\\Lx+b\\Ly = b\\L(x*y)",
     "the angles of x and y need not add up within the principal range: "
     "e\\L(-1)+e\\L(-1) is 2*i*pi, e\\L1 is 0"),
    ("b\\L(b^g*h) = g+b\\Lh",
     "g times the angle of b need not be a principal angle"),
]


# ---- random trees ------------------------------------------------------------
# A tree is a tuple: ("num", Fraction), ("sym", name), ("const", name),
# ("add", [trees]), ("mul", [trees]), ("pow", base, exponent),
# ("log", base, argument), ("diff", variable, body).

EXPONENTS = [Fraction(n) for n in (-3, -2, -1, 2, 2, 3)] + [
    Fraction(1, 2), Fraction(-1, 2), Fraction(1, 3), Fraction(2, 3), Fraction(3, 2),
    Fraction(-3, 2), Fraction(1, 4)]
LOG_BASES = [("const", "e"), ("const", "e"), ("num", Fraction(2)), ("num", Fraction(10)),
             ("num", Fraction(1, 2)), ("num", Fraction(3)), ("sym", "x")]


class Generator:
    def __init__(self, rng):
        self.rng = rng

    def number(self):
        r = self.rng
        if r.random() < 0.7:
            v = Fraction(r.choice([1, 2, 2, 3, 4, 5, 6, 9, 12]))
        else:
            v = Fraction(r.randint(1, 9), r.choice([2, 3, 4, 5, 7]))
        return ("num", -v if r.random() < 0.35 else v)

    def leaf(self):
        r = self.rng.random()
        if r < 0.35:
            return self.number()
        if r < 0.75:
            return ("sym", self.rng.choice(SYMBOLS))
        return ("const", self.rng.choice(["i", "i", "e", "pi"]))

    def tree(self, depth):
        r = self.rng
        if depth == 0 or r.random() < 0.25:
            return self.leaf()
        k = r.random()
        if k < 0.32:
            return ("add", [self.tree(depth - 1) for _ in range(r.randint(2, 4))])
        if k < 0.62:
            return ("mul", [self.tree(depth - 1) for _ in range(r.randint(2, 3))])
        if k < 0.86:
            base = self.tree(depth - 1)
            if r.random() < 0.85:
                exponent = ("num", r.choice(EXPONENTS))
            else:
                exponent = self.tree(min(depth - 1, 1))
            return ("pow", base, exponent)
        return ("log", r.choice(LOG_BASES), self.tree(depth - 1))

    def case(self):
        r = self.rng
        if r.random() < 0.2:
            return ("diff", r.choice(SYMBOLS), self.tree(r.randint(2, 3)))
        return self.tree(r.randint(2, 4))


# ---- the tree as interpreter text and as a SymPy value -------------------------

def number_text(v):
    sign = "-" if v < 0 else ""
    v = abs(v)
    return sign + (str(v.numerator) if v.denominator == 1 else "%d/%d" % (v.numerator, v.denominator))


def text(t, rng=None):
    """The interpreter's text of tree t; with rng, the operands of every sum
    and product in a shuffled order."""
    kind = t[0]
    if kind == "num":
        return number_text(t[1])
    if kind in ("sym", "const"):
        return t[1]
    if kind in ("add", "mul"):
        parts = [text(c, rng) for c in t[1]]
        if rng:
            rng.shuffle(parts)
        return "(" + ("+" if kind == "add" else "*").join("(%s)" % p for p in parts) + ")"
    if kind == "pow":
        return "((%s)^(%s))" % (text(t[1], rng), text(t[2], rng))
    if kind == "log":
        return "((%s)\\L(%s))" % (text(t[1], rng), text(t[2], rng))
    return "(%s\\D(%s))" % (t[1], text(t[2], rng))


def value(t):
    kind = t[0]
    if kind == "num":
        return sympy.Rational(t[1].numerator, t[1].denominator)
    if kind == "sym":
        return SYM[t[1]]
    if kind == "const":
        return {"i": sympy.I, "e": sympy.E, "pi": sympy.pi}[t[1]]
    if kind == "add":
        return sympy.Add(*[value(c) for c in t[1]])
    if kind == "mul":
        return sympy.Mul(*[value(c) for c in t[1]])
    if kind == "pow":
        return sympy.Pow(value(t[1]), value(t[2]))
    if kind == "log":
        base, arg = value(t[1]), value(t[2])
        return sympy.log(arg) if base == sympy.E else sympy.log(arg) / sympy.log(base)
    return sympy.diff(value(t[2]), SYM[t[1]])


# ---- comparing by value at points --------------------------------------------------

mpmath.mp.dps = 40
UNDEFINED = object()


def at(expr, point):
    """The value of a SymPy expression at a point, UNDEFINED where it has none."""
    try:
        v = sympy.N(expr.subs(point), 40)
    except (ZeroDivisionError, ValueError, TypeError, OverflowError):
        return UNDEFINED
    if v.has(sympy.zoo, sympy.nan, sympy.oo, -sympy.oo) or not v.is_number:
        return UNDEFINED
    try:
        re, im = (sympy.Float(p, 40) for p in v.as_real_imag())
        return mpmath.mpc(mpmath.mpf(re._mpf_), mpmath.mpf(im._mpf_))
    except (TypeError, ValueError, AttributeError):
        return UNDEFINED


def points(rng, n):
    return [{SYM[s]: sympy.Rational(rng.randint(3, 17), rng.randint(3, 9)) for s in SYMBOLS}
            for _ in range(n)]


def same_values(a, b, pts):
    """True, False, or None when no point gives both a value."""
    decided = None
    for p in pts:
        va, vb = at(a, p), at(b, p)
        if va is UNDEFINED or vb is UNDEFINED:
            if va is UNDEFINED and vb is UNDEFINED:
                decided = True if decided is None else decided
            continue
        if mpmath.fabs(va - vb) > mpmath.mpf("1e-20") * max(1, mpmath.fabs(vb)):
            return False
        decided = True
    return decided


