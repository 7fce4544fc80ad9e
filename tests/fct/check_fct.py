#!/usr/bin/env python3
"""fct against the library's first definition of it, under one interpreter.

The library keeps its first text of fct under the private name Fct (the
letter F with its high bit set, then "ct"), the pattern search as written.
Seeded random polynomials in one to three variables (products of powers of
sums with rational coefficients and constants, most of them expanded first,
a few left as products or powers, a few with terms that are not
polynomials), and a fixed list of structured ones, are given to both in one
run of the interpreter; the printed results must be the same text. A case
whose reference does not finish within the time budget is not counted (the
search as written takes exponential time) and another is drawn, up to a
limit; fewer compared cases than asked for is a failure, so the check cannot
pass by skipping.

Usage: check_fct.py QUORVEL [--seed N] [--cases N] [--budget SECONDS] [--verbose]
The budget defaults to a multiple of the time the interpreter takes for a
small case, so that a slower build (the sanitizers) gets more time.
Exit status 0 when every compared case agrees, 1 otherwise.
"""

import argparse
import random
import subprocess
import sys
import time
from fractions import Fraction

VARS = ["x", "y", "z"]

# Cases the reference finishes quickly that reach the search's less common
# paths: separable and non-separable products, names in every term, a sum
# grouping cannot factor, products and powers factored part by part, terms
# that are not polynomials (left to the pattern), names with a minus mark,
# and a few of the (a,b) family of (x+1)^a*(y-2)^b.
FIXED = [
    "1+(x+1)^2*(y+-2)+-1",
    "1+(x+1)^3*(y+-2)^2+-1",
    "1+(x+1)*(y+-2)^4+-1",
    "1+(x+1)*(x*y+1)+-1",
    "1+(x+y)*(x+1)+-1",
    "1+(x+y)*(z+1)+-1",
    "1+(1+x+y)*(1+z)*(2+w)+-1",
    "x+x^2+x^3+x*y+x^2*y",
    "1+(x+1)^4+-1",
    "1+(x+1)^2*(y+1)^2+-1",
    "1+((1+x)*(1+-1/2*y))^2+-1",
    "(x+x*y)*(2+2*z)",
    "(x+x^2)^3",
    "(2*x+2*y)^(1/2)",
    "1+x^(1/2)+x+x^(3/2)",
    "x*i+x*y*i+y+1",
    "1+2\\Lx+x*2\\Lx+x",
    "pi*x+pi+x+1",
    "e*x+e+x*y+y",
    # Names with a minus mark (x+-y), a name of their own to the algebra.
    "1+(x+-y+2)^2*(x+1)^2+-1",
    "1+(x+-y)*(y+-z)*(z+1)+-1",
    "1+(1/2*-y+x)^3*(y+3)+-1",
    "1+(2*x+-y)^2*(x+-1)^2+-1",
]


class Polynomial:
    """A polynomial as {exponent tuple: Fraction}, enough to count the terms
    of a product once multiplied out."""

    def __init__(self, terms):
        self.terms = {e: c for e, c in terms.items() if c}

    def __mul__(self, other):
        out = {}
        for ea, ca in self.terms.items():
            for eb, cb in other.terms.items():
                e = tuple(a + b for a, b in zip(ea, eb))
                out[e] = out.get(e, 0) + ca * cb
        return Polynomial(out)


def number_text(c):
    return str(c.numerator) if c.denominator == 1 else "%d/%d" % (c.numerator, c.denominator)


class Generator:
    def __init__(self, seed):
        self.rng = random.Random(seed)

    def coefficient(self):
        return Fraction(self.rng.choice([1, 1, 2, 3, -1, -2, -3, 5]), self.rng.choice([1, 1, 1, 2, 3]))

    def monomial(self, names):
        e = tuple(self.rng.choice([0, 1, 1, 2]) if v in names else 0 for v in VARS)
        if not any(e):
            e = tuple(1 if v == names[0] else 0 for v in VARS)
        return e, self.coefficient()

    def monomial_text(self, e, c, odd=False):
        factors = []
        for v, k in zip(VARS, e):
            if not k:
                continue
            base = v
            if odd:  # a term that is not a polynomial in the names
                base = self.rng.choice(["%s^(1/2)" % v, "i*%s" % v, "(2\\L%s)" % v, "pi*%s" % v])
            factors.append(base if k == 1 else "(%s)^%d" % (base, k))
        return "*".join([number_text(c)] + factors) if factors else number_text(c)

    def factor(self, names, odd):
        terms = {}
        for _ in range(self.rng.randint(1, 2)):
            e, c = self.monomial(self.rng.sample(names, self.rng.randint(1, len(names))))
            terms[e] = terms.get(e, 0) + c
        if self.rng.random() < 0.8 or len(terms) == 1:
            zero = (0,) * len(VARS)
            terms[zero] = terms.get(zero, 0) + self.coefficient()
        p = Polynomial(terms)
        if len(p.terms) < 2:
            return None, None
        text = "(" + "+".join(self.monomial_text(e, c, odd and self.rng.random() < 0.5)
                              for e, c in p.terms.items()) + ")"
        k = self.rng.choice([1, 1, 2, 2, 3])
        value = Polynomial({(0,) * len(VARS): Fraction(1)})
        for _ in range(k):
            value = value * p
        return (text if k == 1 else "%s^%d" % (text, k)), value

    def expression(self, most_terms):
        """An expression and the number of terms of its value multiplied out."""
        while True:
            names = VARS[: self.rng.randint(1, 3)]
            odd = self.rng.random() < 0.1
            texts, value = [], Polynomial({(0,) * len(VARS): Fraction(1)})
            for _ in range(self.rng.randint(1, 3)):
                t, v = self.factor(names, odd)
                if t is None:
                    break
                texts.append(t)
                value = value * v
            else:
                if self.rng.random() < 0.3:
                    c = self.coefficient()
                    texts.insert(0, number_text(c))
                if self.rng.random() < 0.2:
                    e, c = self.monomial(names)
                    texts.append(self.monomial_text(e, c))
                    value = value * Polynomial({e: c})
                if 2 <= len(value.terms) <= most_terms:
                    product = "*".join(texts)
                    # Most are multiplied out first; the rest reach fct's
                    # product and power cases.
                    return ("1+(%s)+-1" % product) if self.rng.random() < 0.85 else product


def run_both(quorvel, expression, budget):
    """The printed results of the reference and of fct, or None when the run
    takes longer than the budget."""
    program = ('(F=str$(chr$198 ct))&(R=%s)&put$(!F$!R,LIN)&put$"\\n"&put$(fct$!R,LIN)&put$"\\n"'
               % expression)
    try:
        p = subprocess.run([quorvel, program], capture_output=True, timeout=budget)
    except subprocess.TimeoutExpired:
        return None
    lines = p.stdout.decode("latin-1").split("\n")
    trouble = p.stderr.decode("latin-1") + ("" if p.returncode == 0 else " status %d" % p.returncode)
    return lines[0], (lines[1] if len(lines) > 1 else ""), trouble


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("quorvel")
    ap.add_argument("--seed", type=int, default=2203)
    ap.add_argument("--cases", type=int, default=300)
    ap.add_argument("--budget", type=float, default=None)
    ap.add_argument("--verbose", action="store_true")
    args = ap.parse_args()

    start = time.monotonic()
    if run_both(args.quorvel, FIXED[1], 60) is None:
        print("the interpreter did not finish a small case")
        return 1
    small = time.monotonic() - start
    budget = args.budget or min(max(1.0, 100 * small), 20.0)

    gen = Generator(args.seed)
    failures, compared, over_budget = 0, 0, 0
    drawn = 0
    limit = 3 * args.cases
    cases = list(FIXED)
    while compared < args.cases + len(FIXED) and drawn < limit + len(FIXED):
        if drawn < len(FIXED):
            expression = cases[drawn]
        else:
            expression = gen.expression(7)
        drawn += 1
        result = run_both(args.quorvel, expression, budget)
        if result is None:
            over_budget += 1
            if args.verbose:
                print("over budget:", expression)
            continue
        compared += 1
        reference, new, trouble = result
        if reference != new or trouble:
            failures += 1
            print("case %d (seed %d): %s" % (drawn, args.seed, expression))
            print("  reference: %s" % reference)
            print("  fct:       %s" % new)
            if trouble:
                print("  " + trouble.strip())
        elif args.verbose:
            print("same: %s -> %s" % (expression, new))
    print("%d cases compared, %d differ; %d drawn cases over the budget of %.1f s"
          % (compared, failures, over_budget, budget))
    if compared < args.cases + len(FIXED):
        print("too few cases finished within the budget")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
