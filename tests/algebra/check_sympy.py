#!/usr/bin/env python3
"""Checks the interpreter's algebra against SymPy.

Random expressions (polynomials and products of them, integer powers of
sums, rational expressions, derivatives, exact numeric powers and roots,
powers of i and of e) are generated from a seed, evaluated with
`quorvel 'put$(EXPR,LIN)'`, and the printed result is read back. It must
equal SymPy's value of the same expression, and every sum and product in
it must be in the interpreter's normal form: numbers first and merged,
like terms and equal bases collected, terms and factors in order, and, for
expanded kinds, no sum left inside a product or raised to a power above 1.
Expansion happens where a product or power is a term of a sum, so the
expanded kinds are evaluated as 1+(EXPR)+-1.

Then random trees (differential.py) over sums, products, whole, negative
and rational powers, logarithms to several bases, e, i, pi and derivatives
are compared with SymPy by value at positive points, and each printed
result must be in normal form, a fixed point of evaluation, and the same
when the operands of every sum and product are shuffled.

Usage: check_sympy.py QUORVEL [--seed N] [--cases N] [--random N] [--jobs N]
                      [--only GENERATOR] [--verbose]
Exit status: 0 all cases pass, 1 some failed, 77 SymPy is not available.
"""

import argparse
import os
import random
import re
import signal
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from fractions import Fraction
from math import gcd

try:
    import sympy
except ImportError:
    print("SymPy is not installed for", sys.executable, "- algebra check skipped")
    sys.exit(77)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import differential  # noqa: E402  (needs SymPy, checked above)

# ---- reading the printed form -------------------------------------------------

PRIORITY = {"=": 1, ".": 3, ",": 5, "|": 7, "&": 9, ":": 11, " ": 13, "+": 15,
            "*": 17, "^": 19, "L": 21, "D": 23, "'": 25, "$": 27, "_": 29}
PREFIX_CHARS = "!#%/<>?@`~-"
NUMBER = re.compile(r"^[0-9]+(/[0-9]+)?$")


class Op:
    __slots__ = ("code", "left", "right")

    def __init__(self, code, left, right):
        self.code, self.left, self.right = code, left, right

    def __repr__(self):
        return "(%r %s %r)" % (self.left, self.code, self.right)


class Atom:
    __slots__ = ("text", "negative", "prefixes")

    def __init__(self, text, negative, prefixes):
        self.text, self.negative, self.prefixes = text, negative, prefixes

    def is_number(self):
        # a plain number: no prefix other than ~ < >
        return bool(NUMBER.match(self.text)) and not (set(self.prefixes) - set("~<>"))

    def value(self):
        v = Fraction(self.text)
        return -v if self.negative else v

    def __repr__(self):
        return ("-" if self.negative else "") + self.prefixes + self.text


class ReadError(Exception):
    pass


class Reader:
    """Precedence climbing over the printed form; equal operators nest to
    the right, as the interpreter's parser does."""

    def __init__(self, text):
        self.s, self.i = text, 0

    def peek_operator(self):
        if self.i >= len(self.s):
            return None
        c = self.s[self.i]
        if c == "\\" and self.s[self.i + 1:self.i + 2] in ("L", "D"):
            return self.s[self.i + 1]
        return c if c in PRIORITY else None

    def operand(self):
        negative, prefixes = False, ""
        while self.i < len(self.s) and self.s[self.i] in PREFIX_CHARS:
            if self.s[self.i] == "-":
                negative = not negative
            else:
                prefixes += self.s[self.i]
            self.i += 1
        if self.s[self.i:self.i + 1] == "(":
            self.i += 1
            tree = self.expression(0)
            if self.s[self.i:self.i + 1] != ")":
                raise ReadError("missing ) at %d" % self.i)
            self.i += 1
            if negative or prefixes:
                raise ReadError("prefix on a group at %d" % self.i)
            return tree
        start = self.i
        while self.i < len(self.s) and self.peek_operator() is None and self.s[self.i] != ")":
            self.i += 1
        return Atom(self.s[start:self.i], negative, prefixes)

    def expression(self, min_priority):
        # Operator precedence without recursion along chains: an operator
        # waiting on the stack is applied when one of lower priority comes
        # (equal priorities wait, so chains nest to the right).
        trees, ops = [self.operand()], []

        def reduce():
            right, left = trees.pop(), trees.pop()
            trees.append(Op(ops.pop(), left, right))

        while True:
            op = self.peek_operator()
            if op is None or PRIORITY[op] < min_priority:
                break
            self.i += 2 if op in "LD" and self.s[self.i] == "\\" else 1
            while ops and PRIORITY[ops[-1]] > PRIORITY[op]:
                reduce()
            ops.append(op)
            trees.append(self.operand())
        while ops:
            reduce()
        return trees[0]

    def read(self):
        tree = self.expression(0)
        if self.i != len(self.s):
            raise ReadError("unread text at %d: %r" % (self.i, self.s[self.i:]))
        return tree


def to_sympy(t):
    if isinstance(t, Atom):
        if t.is_number():
            return sympy.Rational(t.value().numerator, t.value().denominator)
        if t.prefixes:
            raise ReadError("prefixed atom %r" % t)
        v = {"i": sympy.I, "e": sympy.E, "pi": sympy.pi}.get(t.text)
        if v is None:
            v = sympy.Symbol(t.text)
        return -v if t.negative else v
    if t.code == "+":
        return sympy.Add(*[to_sympy(e) for e in chain(t, "+")])
    if t.code == "*":
        return sympy.Mul(*[to_sympy(e) for e in chain(t, "*")])
    a, b = to_sympy(t.left), to_sympy(t.right)
    if t.code == "^":
        return a ** b
    if t.code == "L":
        return sympy.log(b) if a == sympy.E else sympy.log(b) / sympy.log(a)
    raise ReadError("operator %r in a result" % t.code)


# ---- the normal form -------------------------------------------------------------

def compare(a, b):
    """The interpreter's total order of trees: sign only."""
    while True:
        if isinstance(a, Op) and isinstance(b, Op):
            d = PRIORITY[b.code] - PRIORITY[a.code]
            if d:
                return d
            r = compare(a.left, b.left)
            if r:
                return r
            a, b = a.right, b.right
            continue
        if isinstance(a, Op):
            return 1
        if isinstance(b, Op):
            return -1
        if a.is_number() and b.is_number():
            x, y = a.value(), b.value()
            return -1 if x < y else 1 if x > y else 0
        if a.is_number() != b.is_number():
            return -1 if a.is_number() else 1  # numbers before every other atom
        if a.negative != b.negative:
            return 1 if a.negative else -1
        x, y = a.text.encode("latin-1"), b.text.encode("latin-1")
        return -1 if x < y else 1 if x > y else 0


def chain(t, code):
    items = []
    while isinstance(t, Op) and t.code == code:
        items.append(t.left)
        t = t.right
    items.append(t)
    return items


def is_unit(t):
    return isinstance(t, Atom) and t.text == "i"


def split_term(t):
    """(coefficient, imaginary unit, rest) of a term, each possibly None."""
    if isinstance(t, Atom) and t.is_number():
        return t, None, None
    if is_unit(t):
        return None, t, None
    if isinstance(t, Op) and t.code == "*":
        factors = chain(t, "*")
        coefficient = None
        if isinstance(factors[0], Atom) and factors[0].is_number():
            coefficient, factors = factors[0], factors[1:]
        unit = None
        if factors and is_unit(factors[0]):
            unit, factors = factors[0], factors[1:]
        rest = None
        if factors:
            rest = factors[-1]
            for f in reversed(factors[:-1]):
                rest = Op("*", f, rest)
        return coefficient, unit, rest
    return None, None, t


def is_unit_product(t):
    """n*i or n*-i for a plain number n."""
    return (isinstance(t, Op) and t.code == "*" and isinstance(t.left, Atom) and t.left.is_number()
            and is_unit(t.right))


def base_of(f):
    return f.left if isinstance(f, Op) and f.code == "^" else f


def constant_class(b):
    if not isinstance(b, Atom):
        return 0
    if b.is_number():
        return 4
    return {"e": 1, "i": 3, "pi": 2}.get(b.text, 0)


def rank(f):
    """Sort key of a factor: a plain number first, then i and its powers,
    then by its base's class (powers of numbers, pi, e, the rest)."""
    if isinstance(f, Atom) and f.is_number():
        return 6
    c = constant_class(base_of(f))
    return 5 if c == 3 else c


def is_zero(t):
    return isinstance(t, Atom) and t.is_number() and t.value() == 0 and not t.prefixes


def is_sum_power(t):
    return (isinstance(t, Op) and t.code == "^" and isinstance(t.left, Op) and t.left.code == "+"
            and isinstance(t.right, Atom) and t.right.is_number()
            and t.right.value().denominator == 1 and t.right.value() > 1)


def normal_form_faults(t, expanded):
    faults = []

    def visit(n):
        if isinstance(n, Atom):
            if n.is_number() and "/" in n.text:
                num, den = (int(x) for x in n.text.split("/"))
                if gcd(num, den) != 1 or den <= 1:
                    faults.append("number %s not in lowest terms" % n)
            return
        if n.code in "+*":
            elements = chain(n, n.code)
            (check_sum if n.code == "+" else check_product)(elements)
            for e in elements:
                visit(e)
            return
        visit(n.left)
        visit(n.right)

    def check_sum(terms):
        where = " in sum %r" % (terms,)
        plain, imaginary = [], []
        for k, term in enumerate(terms):
            if is_zero(term):
                faults.append("zero term" + where)
            if isinstance(term, Op) and term.code == "+":
                faults.append("sum as a term" + where)
            if isinstance(term, Atom) and term.is_number() and k != 0:
                faults.append("number not first" + where)
            if expanded and (is_sum_power(term) or (isinstance(term, Op) and term.code == "*" and any(
                    isinstance(f, Op) and f.code == "+" or is_sum_power(f) for f in chain(term, "*")))):
                faults.append("unexpanded term %r%s" % (term, where))
            c, u, r = split_term(term)
            (imaginary if u is not None else plain).append((term, r))
        seen_imaginary = False
        for term in terms:
            has_unit = split_term(term)[1] is not None
            if seen_imaginary and not has_unit:
                faults.append("term without i after terms with i" + where)
            seen_imaginary = seen_imaginary or has_unit
        rests = [r for _, r in plain if r is not None]
        for a, b in zip(rests, rests[1:]):
            if compare(a, b) >= 0:
                faults.append("terms %r and %r not collected or out of order%s" % (a, b, where))
        irests = [r for _, r in imaginary]
        if None in irests[1:]:
            faults.append("i term without rest not first" + where)
        irests = [r for r in irests if r is not None]
        for a, b in zip(irests, irests[1:]):
            if compare(a, b) >= 0:
                faults.append("i terms %r and %r not collected or out of order%s" % (a, b, where))

    def check_product(factors):
        where = " in product %r" % (factors,)
        first = factors[0]
        if isinstance(first, Atom) and first.is_number() and first.value() == 1 and not first.prefixes:
            faults.append("factor 1" + where)
        # 0 to a negative number has no value, and a zero factor leaves it.
        undefined = any(isinstance(f, Op) and f.code == "^" and is_zero(f.left)
                        and isinstance(f.right, Atom) and f.right.is_number()
                        and f.right.value() < 0 for f in factors)
        for k, f in enumerate(factors):
            if is_zero(f) and not undefined:
                faults.append("zero factor" + where)
            if isinstance(f, Atom) and f.is_number() and k != 0:
                faults.append("number not first" + where)
            if expanded and (isinstance(f, Op) and f.code == "+" or is_sum_power(f)):
                faults.append("unexpanded factor %r%s" % (f, where))
        for a, b in zip(factors, factors[1:]):
            ba, bb = base_of(a), base_of(b)
            ca, cb = rank(a), rank(b)
            if ca < cb or (ca == cb and compare(ba, bb) >= 0):
                faults.append("factors %r and %r not merged or out of order%s" % (a, b, where))
            elif is_unit(ba) and is_unit(bb):
                faults.append("i and -i not combined" + where)
            if isinstance(a, Atom) and a.is_number() and a.negative and is_unit(b):
                faults.append("negative number before i" + where)

    visit(t)
    return faults


# ---- random expressions --------------------------------------------------------
# Each generator returns (text for the interpreter, SymPy value, kind) where
# kind selects the comparison and the strictness of the normal form check.

SYMBOLS = ["x", "y", "z"]
SYM = {s: sympy.Symbol(s) for s in SYMBOLS}


def q_number(r):
    """An exact rational as interpreter text (sign as the atom's minus)."""
    sign = "-" if r < 0 else ""
    r = abs(r)
    return sign + (str(r.numerator) if r.denominator == 1 else "%d/%d" % (r.numerator, r.denominator))


def s_number(r):
    return sympy.Rational(r.numerator, r.denominator)


class Gen:
    def __init__(self, rng):
        self.rng = rng

    def coefficient(self):
        r = self.rng
        if r.random() < 0.6:
            v = Fraction(r.randint(1, 9))
        else:
            v = Fraction(r.randint(1, 12), r.randint(2, 7))
        return -v if r.random() < 0.4 else v

    def monomial(self, symbols):
        r = self.rng
        c = self.coefficient()
        parts, value = [], s_number(c)
        for s in symbols:
            e = r.choice([0, 0, 1, 1, 2, 3])
            if e:
                parts.append(s if e == 1 else "%s^%d" % (s, e))
                value *= SYM[s] ** e
        if not parts:
            return "(" + q_number(c) + ")", value
        text = "*".join(parts)
        if c != 1 or r.random() < 0.2:
            text = q_number(c) + "*" + text
        return "(" + text + ")", value

    def polynomial(self, terms=None, symbols=None):
        r = self.rng
        symbols = symbols or r.sample(SYMBOLS, r.randint(1, 3))
        n = terms or r.randint(1, 4)
        texts, value = [], 0
        for _ in range(n):
            t, v = self.monomial(symbols)
            texts.append(t)
            value += v
        return "(" + "+".join(texts) + ")", value

    def nonzero_polynomial(self, **kw):
        """A polynomial that does not cancel to 0 (for divisors and logarithms)."""
        while True:
            t, v = self.polynomial(**kw)
            if sympy.expand(v) != 0:
                return t, v

    def product_of_polynomials(self):
        k = self.rng.randint(2, 3)
        texts, value = [], 1
        for _ in range(k):
            t, v = self.polynomial(terms=self.rng.randint(1, 3))
            texts.append(t)
            value *= v
        return "*".join(texts), value, "poly"

    def sum_of_products(self):
        a, va, _ = self.product_of_polynomials()
        b, vb = self.polynomial()
        return a + "+" + b, va + vb, "poly"

    def power_of_sum(self):
        t, v = self.polynomial(terms=self.rng.randint(2, 3))
        n = self.rng.randint(2, 5)
        text, value = "%s^%d" % (t, n), v ** n
        if self.rng.random() < 0.4:
            m, mv = self.monomial(self.rng.sample(SYMBOLS, 2))
            text, value = m + "*" + text, mv * value
        return text, value, "poly"

    def rational(self):
        r = self.rng
        a, va = self.polynomial(terms=r.randint(1, 3))
        b, vb = self.nonzero_polynomial(terms=r.randint(2, 3))
        n = r.randint(1, 2)
        text, value = "%s*%s^-%d" % (a, b, n), va * vb ** -n
        if r.random() < 0.5:
            s = r.choice(SYMBOLS)
            e = r.randint(1, 3)
            c, vc = self.polynomial(terms=2)
            text += "+%s*%s^-%d" % (c, s, e)
            value += vc * SYM[s] ** -e
        return text, value, "rational"

    def derivative(self):
        r = self.rng
        x = r.choice(SYMBOLS)
        kind = r.random()
        if kind < 0.4:
            t, v, _ = self.product_of_polynomials()
            body, value, check = t, v, "poly"
        elif kind < 0.6:
            t, v, _ = self.power_of_sum()
            body, value, check = t, v, "poly"
        elif kind < 0.8:
            t, v = self.polynomial(terms=2, symbols=[x])
            body, value, check = "e^%s" % t, sympy.exp(v), "any"
        else:
            t, v = self.nonzero_polynomial(terms=2, symbols=[x])
            m, mv = self.monomial([x])
            body, value, check = "%s*e\\L%s" % (m, t), mv * sympy.log(v), "any"
        return "%s\\D(%s)" % (x, body), sympy.diff(value, SYM[x]), check

    def numeric_power(self):
        r = self.rng
        kind = r.random()
        if kind < 0.35:
            b = Fraction(r.randint(1, 30), r.choice([1, 1, 2, 3, 5, 7]))
            b = -b if r.random() < 0.3 else b
            e = r.randint(-12, 40)
            return "(%s)^%d" % (q_number(b), e), s_number(b) ** e, "exact"
        if kind < 0.7:
            base = r.choice([2, 3, 4, 6, 8, 9, 12, 16, 18, 24, 27, 32, 36, 48, 50, 64, 72, 96, 100,
                             125, 128, 200, 243, 256, 1000, 1024, 3600, 65536, 1000000])
            b = Fraction(base, r.choice([1, 1, 1, 2, 3, 4, 9, 27]))
            e = Fraction(r.choice([1, -1, 1, 2, 3, -3, 5]), r.choice([2, 3, 4, 5, 6]))
            if e.denominator == 1:
                e = Fraction(e.numerator, 2)
            return "(%s)^(%s)" % (q_number(b), q_number(e)), s_number(b) ** s_number(e), "exact"
        if kind < 0.85:
            n = r.randint(-20, 40)
            return "i^%d" % n, sympy.I ** n, "exact"
        k = r.randint(2, 6)
        factors = [r.choice(["i", "-i", "2", "-3", "x", "y", "i^3", "-1"]) for _ in range(k)]
        value = 1
        for f in factors:
            value *= {"i": sympy.I, "-i": -sympy.I, "2": 2, "-3": -3, "x": SYM["x"],
                      "y": SYM["y"], "i^3": -sympy.I, "-1": -1}[f]
        return "*".join(factors), value, "poly"

    def complex_polynomial(self):
        """Products of polynomials whose terms may carry i or -i."""
        r = self.rng
        texts, value = [], 1
        for _ in range(r.randint(2, 3)):
            terms, v = [], 0
            for _ in range(r.randint(1, 3)):
                t, tv = self.monomial(r.sample(SYMBOLS, r.randint(0, 2)))
                unit = r.choice(["", "", "i", "-i"])
                if unit:
                    t, tv = "%s*%s" % (t, unit), tv * (sympy.I if unit == "i" else -sympy.I)
                terms.append(t)
                v += tv
            texts.append("(" + "+".join(terms) + ")")
            value *= v
        return "*".join(texts), value, "poly"

    def constants(self):
        """Products and sums of roots, i, pi, e and powers of symbols."""
        r = self.rng
        pool = [("2^(1/2)", sympy.sqrt(2)), ("3^(1/3)", sympy.cbrt(3)), ("6^(1/2)", sympy.sqrt(6)),
                ("12^(-1/2)", 1 / sympy.sqrt(12)), ("(9/4)^(1/2)", sympy.Rational(3, 2)),
                ("pi", sympy.pi), ("e", sympy.E), ("i", sympy.I), ("-i", -sympy.I),
                ("pi^2", sympy.pi ** 2), ("e^x", sympy.exp(SYM["x"])), ("x^(1/2)", sympy.sqrt(SYM["x"])),
                ("x", SYM["x"]), ("y^-1", 1 / SYM["y"]), ("-2", -2), ("3/5", sympy.Rational(3, 5))]
        terms, value = [], 0
        for _ in range(r.randint(1, 3)):
            picked = [r.choice(pool) for _ in range(r.randint(1, 5))]
            terms.append("*".join(t for t, _ in picked))
            value += sympy.Mul(*[v for _, v in picked])
        return "+".join(terms), value, "any"

    def exponential(self):
        r = self.rng
        n = Fraction(r.randint(-9, 9), r.choice([1, 1, 2]))
        if r.random() < 0.5:
            # The multiple n of i*pi is brought into [-1, 1) and then taken
            # out: n = 0 and n = 1/2 (mod 2) reduce to 1 and i. A remainder
            # -1 or -1/2 is written with -i, which the rule does not take out,
            # so those keep a power of e (of the same value).
            kind = "reduced" if n >= 0 and n % 2 in (0, Fraction(1, 2)) else "exact"
            return "e^(%s*i*pi)" % q_number(n), sympy.exp(s_number(n) * sympy.I * sympy.pi), kind
        t, v = self.polynomial(terms=2, symbols=["x"])
        return ("e^(%s+%s*i*pi)" % (t, q_number(n)),
                sympy.exp(v + s_number(n) * sympy.I * sympy.pi), "any")


MIX = [("product_of_polynomials", 50), ("sum_of_products", 40), ("power_of_sum", 50),
       ("complex_polynomial", 30), ("rational", 40), ("derivative", 60), ("numeric_power", 40),
       ("constants", 30), ("exponential", 20)]


def cases(seed, count):
    rng = random.Random(seed)
    gen = Gen(rng)
    total = sum(w for _, w in MIX)
    out = []
    for name, weight in MIX:
        for _ in range(max(1, round(count * weight / total))):
            out.append((name,) + getattr(gen, name)())
    return out


# ---- running and comparing --------------------------------------------------------

def expanding(text):
    """Products and powers of sums are expanded where they are terms of a
    sum: adding 1 and -1 asks for the expanded form of the same value."""
    return "1+(%s)+-1" % text


def evaluate(binary, text, timeout):
    p = subprocess.run([binary, "put$((%s),LIN)" % text], stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=timeout)
    if p.returncode != 0:
        raise ReadError("exit status %d, stderr %r" % (p.returncode, p.stderr[:200]))
    return p.stdout.decode("latin-1")


def equal(kind, got, want):
    d = got - want
    if kind == "poly":
        return sympy.expand(d) == 0
    if kind == "rational":
        return sympy.cancel(sympy.together(d)) == 0
    if kind in ("exact", "reduced"):
        return sympy.nsimplify(sympy.simplify(d)) == 0
    if sympy.simplify(d) == 0:
        return True
    # last resort: equal at random rational points to many digits
    rng = random.Random(1)
    for _ in range(3):
        point = {s: sympy.Rational(rng.randint(1, 20), rng.randint(1, 7)) for s in d.free_symbols}
        if abs(sympy.N(d.subs(point), 40)) > sympy.Float("1e-30"):
            return False
    return True


# ---- random expressions: value, fixed point, order of operands -------------------

def run_quorvel(binary, text, timeout):
    """The printed result of text, with FAILED in front when it failed, or an
    exception for a crash, a bad status or a timeout."""
    p = subprocess.run([binary, "((%s):?r&put$(!r,LIN)|put$FAILED&put$(!r,LIN))" % text],
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
    if p.returncode != 0:
        raise ReadError("exit status %d, stderr %r" % (p.returncode, p.stderr[:200]))
    return p.stdout.decode("latin-1")


def run_all(binary, texts, timeout, jobs):
    def one(t):
        if t is None:
            return None
        try:
            return run_quorvel(binary, t, timeout)
        except subprocess.TimeoutExpired:
            return ReadError("no result within %g s" % timeout)
        except ReadError as e:
            return e
    with ThreadPoolExecutor(jobs) as pool:
        return list(pool.map(one, texts))


SYMPY_SECONDS = 10


class SympySlow(Exception):
    pass


def sympy_too_slow(signum, frame):
    raise SympySlow()


def random_cases(binary, seed, count, timeout, jobs, verbose):
    """Runs the random cases; returns (failures, counts by outcome)."""
    rng = random.Random(seed)
    gen = differential.Generator(rng)
    trees = [gen.case() for _ in range(count)]
    texts = [differential.text(t) for t in trees]
    shuffled = [differential.text(t, random.Random(seed * 7919 + k)) for k, t in enumerate(trees)]
    printed = run_all(binary, texts, timeout, jobs)
    permuted = run_all(binary, shuffled, timeout, jobs)
    # The fixed point: the printed text evaluated again (long texts are
    # left out, they would not fit a command line).
    again = run_all(binary, [p if isinstance(p, str) and not p.startswith("FAILED")
                             and len(p) < 60000 else None for p in printed], timeout, jobs)
    counts = {}
    failures = 0
    pts_rng = random.Random(seed + 1)
    for n, tree in enumerate(trees):
        problems = []
        out = printed[n]
        outcome = None
        if isinstance(out, Exception):
            problems.append(str(out))
        elif out.startswith("FAILED"):
            problems.append("the evaluation failed")
        else:
            pts = differential.points(pts_rng, 3)
            try:
                problems += normal_form_faults(Reader(out).read(), expanded=False)
                got = to_sympy(Reader(out).read())
                # SymPy's own simplification can run for minutes on some
                # nested roots; such a case is counted apart, not passed.
                signal.alarm(SYMPY_SECONDS)
                try:
                    want = differential.value(tree)
                    same = differential.same_values(got, want, pts)
                finally:
                    signal.alarm(0)
                outcome = "agree"
                if same is False:
                    outcome = None
                    problems.append("value differs from SymPy's %s" % sympy.sstr(want)[:300])
            except SympySlow:
                outcome = "slow"
            except (ReadError, ValueError, IndexError, TypeError, RecursionError) as e:
                problems.append("result not readable: %s" % e)
            if permuted[n] != out:
                problems.append("operands in another order print %s" % str(permuted[n])[:300])
            if again[n] is not None and again[n] != out:
                problems.append("evaluated again it prints %s" % str(again[n])[:300])
        if outcome:
            counts[outcome] = counts.get(outcome, 0) + 1
        if problems:
            failures += 1
            print("FAIL random %d: %s" % (n + 1, texts[n]))
            print("  printed: %s" % str(out)[:400])
            for p in problems[:5]:
                print("  " + p)
        elif verbose:
            print("ok   random %d: %s\n  = %s" % (n + 1, texts[n], out))
    return failures, counts


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("quorvel")
    ap.add_argument("--seed", type=int, default=20240611)
    ap.add_argument("--cases", type=int, default=300)
    ap.add_argument("--random", type=int, default=3000, help="number of random expressions")
    ap.add_argument("--timeout", type=float, default=30)
    ap.add_argument("--jobs", type=int, default=4, help="interpreters run at the same time")
    ap.add_argument("--only", help="run only the cases of this generator ('random' for those)")
    ap.add_argument("--verbose", action="store_true")
    args = ap.parse_args()

    failures = 0
    all_cases = [c for c in cases(args.seed, args.cases) if not args.only or c[0] == args.only]
    for n, (name, text, want, kind) in enumerate(all_cases, 1):
        problems = []
        printed = None
        if kind in ("poly", "rational"):
            text = expanding(text)
        try:
            printed = evaluate(args.quorvel, text, args.timeout)
            tree = Reader(printed).read()
            got = to_sympy(tree)
            if not equal(kind, got, want):
                problems.append("value differs from SymPy's %s" % sympy.sstr(want))
            problems += normal_form_faults(tree, expanded=kind in ("poly", "rational"))
            if kind == "reduced" and not (isinstance(tree, Atom) or is_unit_product(tree)):
                problems.append("not reduced to a number or a multiple of i")
        except subprocess.TimeoutExpired:
            problems.append("no result within %g s" % args.timeout)
        except (ReadError, ValueError, IndexError, TypeError) as e:
            problems.append("result not readable: %s" % e)
        if problems:
            failures += 1
            print("FAIL %d %s: %s" % (n, name, text))
            print("  printed: %s" % printed)
            for p in problems[:5]:
                print("  " + p)
        elif args.verbose:
            print("ok   %d %s: %s\n  = %s" % (n, name, text, printed))
    print("%d of %d algebra cases agree with SymPy (seed %d)"
          % (len(all_cases) - failures, len(all_cases), args.seed))

    count = args.random if not args.only or args.only == "random" else 0
    if count:
        signal.signal(signal.SIGALRM, sympy_too_slow)
        random_failures, counts = random_cases(args.quorvel, args.seed, count, args.timeout,
                                               args.jobs, args.verbose)
        failures += random_failures
        print("%d of %d random expressions agree with SymPy, are fixed points and do not "
              "depend on the order of operands (seed %d)"
              % (count - random_failures, count, args.seed))
        if counts.get("slow"):
            print("  %d of them not compared by value: SymPy took more than %d s"
                  % (counts["slow"], SYMPY_SECONDS))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
