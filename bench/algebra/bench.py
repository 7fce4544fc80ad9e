#!/usr/bin/env python3
"""Algebra benchmarks, run by hand: bench/algebra/bench.py build/quorvel

Each workload is timed in the interpreter (wall time of one run, best of
--repeat, less the time of a run that only starts up and evaluates 1) and
in SymPy in the same process, and the ratio interpreter/SymPy is shown.
For the expansion of (1+x+y+z)^N the growth from one N to the next is
shown too, next to the growth of the number of terms. A product or power
of sums is expanded where it is a term of a sum, so expansions are
written 1+(...)+-1. Every interpreter
result is sanity-checked (term count, or not failed) so that a fast wrong
answer does not pass as a fast one.
"""

import argparse
import subprocess
import sys
import time
from math import comb

try:
    import sympy
except ImportError:
    sympy = None


def run(binary, program, timeout):
    t0 = time.perf_counter()
    p = subprocess.run([binary, program], stdin=subprocess.DEVNULL, capture_output=True,
                       timeout=timeout)
    elapsed = time.perf_counter() - t0
    return elapsed, p.stdout.decode("latin-1"), p.returncode


def best_run(binary, program, repeat, timeout):
    best, out, status = None, "", 0
    for _ in range(repeat):
        t, out, status = run(binary, program, timeout)
        best = t if best is None else min(best, t)
    return best, out, status


def best_time(fn, repeat):
    best = None
    for _ in range(repeat):
        sympy.core.cache.clear_cache()
        t0 = time.perf_counter()
        fn()
        t = time.perf_counter() - t0
        best = t if best is None else min(best, t)
    return best


def top_level_terms(text):
    """Number of terms of a printed sum (a '+' outside any parentheses)."""
    depth, n = 0, 1
    for c in text:
        depth += c == "("
        depth -= c == ")"
        n += c == "+" and depth == 0
    return n


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("quorvel")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--timeout", type=float, default=600)
    ap.add_argument("--max-n", type=int, default=20)
    args = ap.parse_args()
    q = args.quorvel

    base, _, _ = best_run(q, "1", 5, args.timeout)
    print("start-up (subtracted from every figure): %.3f s" % base)
    if sympy is None:
        print("SymPy not installed: interpreter figures only")
    x, y, z = sympy.symbols("x y z") if sympy else (None, None, None)

    rows = []

    def record(name, program, check, sympy_fn):
        t, out, status = best_run(q, program, args.repeat, args.timeout)
        t = max(t - base, 0.0)
        ok = status == 0 and check(out)
        s = best_time(sympy_fn, args.repeat) if sympy else None
        rows.append((name, t, s, ok))
        ratio = "%8.1f" % (t / s) if s else "       -"
        print("%-38s %9.3f s  sympy %s  ratio %s  %s" % (
            name, t, "%8.4f s" % s if s else "       -", ratio, "ok" if ok else "WRONG RESULT"),
            flush=True)
        return t

    expansion = []
    for n in [10, 15, 20]:
        if n > args.max_n:
            break
        terms = comb(n + 3, 3)
        t = record("expand (1+x+y+z)^%d" % n, "put$(1+(1+x+y+z)^%d+-1,LIN)" % n,
                   lambda out, terms=terms: top_level_terms(out) == terms,
                   lambda n=n: sympy.expand((1 + x + y + z) ** n))
        expansion.append((n, terms, t))
    for (n0, k0, t0), (n1, k1, t1) in zip(expansion, expansion[1:]):
        if t0 > 0:
            print("  growth N=%d -> %d: time x%.1f, terms x%.1f (time/terms^2 x%.2f)"
                  % (n0, n1, t1 / t0, k1 / k0, (t1 / t0) / (k1 / k0) ** 2))

    logs = "*".join("e\\L(x+%d)" % k for k in range(1, 31))
    record("derivative of 30 distinct factors", "put$(x\\D(%s),LIN)" % logs,
           lambda out: top_level_terms(out) == 30,
           lambda: sympy.diff(sympy.Mul(*[sympy.log(x + k) for k in range(1, 31)]), x))

    record("sin$x", "put$(sin$x,LIN)", lambda out: "e^" in out, lambda: sympy.sin(x).rewrite(sympy.exp))
    record("tay$(sin$x,x,10)", "put$(tay$(sin$x,x,10),LIN)",
           lambda out: top_level_terms(out) == 5,
           lambda: sympy.series(sympy.sin(x), x, 0, 11))

    record("fct$ of expanded (x+1)^10*(y-2)^5", "put$(fct$(1+(x+1)^10*(y+-2)^5+-1),LIN)",
           lambda out: "+" in out and out.count("^") >= 2,
           lambda: sympy.factor(sympy.expand((x + 1) ** 10 * (y - 2) ** 5)))

    return 0 if all(ok for *_, ok in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
