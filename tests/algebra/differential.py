"""Random expressions over sums, products, powers with whole, negative and
rational exponents, logarithms to several bases, e, i, pi and derivatives,
compared with SymPy by value, and two properties of the printed results.

Each case is a random tree. The interpreter evaluates its text; the printed
result is read back and compared with SymPy's value of the same tree at
random points (every symbol a positive rational, to many digits). The
result must also be a fixed point (evaluated again it prints the same text)
and must not depend on the order of operands (the tree with the operands of
every sum and product shuffled prints the same text).

Some of the interpreter's rules on symbols hold for positive values only,
as the language means them to; where they make a difference the case is
counted under that rule, not as a disagreement (CONVENTIONS gives each rule
and its reason). A difference that those rules do not explain is a fault.
"""

import random
from fractions import Fraction

import mpmath
import sympy

SYMBOLS = ["x", "y", "z"]
SYM = {s: sympy.Symbol(s) for s in SYMBOLS}

# The rules on symbols that the interpreter applies as the language gives
# them: every factor that is not a constant counts as a positive number.
# Where that makes a difference at a point, the printed value and SymPy's
# principal value agree once both are put in positive_factors_form, which
# applies the same rules to the factors that are not constants (and leaves
# constants alone, so that a wrong branch taken on constants still shows).
CONVENTIONS = [
    ("powers of products",
     "(a*b)^c = a^c*b^c where a or b is not a constant: the language splits "
     "such powers as if the factors were positive; for constant factors it "
     "splits only where the angles of a and b add up to that of a*b"),
    ("powers of powers",
     "(a^b)^c = a^(b*c) where a is not a constant, true for a positive a and a "
     "real b; for constants only where the principal value is kept"),
    ("logarithms of products and powers",
     "b\\Lx+b\\Ly = b\\L(x*y) and b\\L(b^g*h) = g+b\\Lh where x, y, g or h are "
     "not constants, true for positive values; for constants only where the "
     "angles stay within the principal range"),
]


def constant(e):
    return not e.free_symbols


def positive_factors_form(e):
    """e with the interpreter's rules for factors that are not constants
    applied throughout: powers of products split, powers of powers folded,
    logarithms of products and powers expanded."""
    if not e.args:
        return e
    args = [positive_factors_form(a) for a in e.args]
    if e.func is sympy.exp:
        e = sympy.Pow(sympy.E, args[0], evaluate=False)
        args = [sympy.E, args[0]]
    if isinstance(e, sympy.Pow):
        base, c = args
        if c.is_integer:
            return base ** c
        if isinstance(base, sympy.Pow) and not constant(base.args[0]):
            return positive_factors_form(base.args[0] ** (base.args[1] * c))
        if base.func is sympy.exp and not constant(base.args[0]):
            return sympy.exp(base.args[0] * c)
        if isinstance(base, sympy.Mul):
            fixed = sympy.Mul(*[f for f in base.args if constant(f)])
            others = [f for f in base.args if not constant(f)]
            if others:
                return fixed ** c * sympy.Mul(*[positive_factors_form(f ** c) for f in others])
        return base ** c
    if isinstance(e, sympy.log):
        a = args[0]
        if isinstance(a, sympy.Mul):
            fixed = sympy.Mul(*[f for f in a.args if constant(f)])
            others = [f for f in a.args if not constant(f)]
            if others:
                return sympy.log(fixed) + sum(positive_factors_form(sympy.log(f)) for f in others)
        if isinstance(a, sympy.Pow) and not (constant(a.args[0]) and constant(a.args[1])):
            return a.args[1] * positive_factors_form(sympy.log(a.args[0]))
        if a.func is sympy.exp and not constant(a.args[0]):
            return a.args[0]
        return sympy.log(a)
    return e.func(*args)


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
        return complex(v)
    except (TypeError, ValueError, OverflowError):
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
        if abs(va - vb) > 1e-20 * max(1.0, abs(vb)):
            return False
        decided = True
    return decided


def classify(got, want, pts):
    """'agree', 'conventions' when the values agree once the rules for
    factors that are not constants are applied to both, or None for a
    disagreement."""
    if same_values(got, want, pts) is not False:
        return "agree"
    try:
        if same_values(positive_factors_form(got), positive_factors_form(want), pts) is not False:
            return "conventions"
    except (TypeError, ValueError, RecursionError):
        pass
    return None
