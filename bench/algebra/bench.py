#!/usr/bin/env python3
"""Algebra benchmarks, run by hand: bench/algebra/bench.py build/quorvel

Each workload is timed in the interpreter (wall time of one run, best of
--repeat, less the time of a run that only starts up and evaluates 1) and
in SymPy in the same process, and the ratio interpreter/SymPy is shown.
For the expansion of (1+x+y+z)^N the growth from one N to the next is
shown too, next to the growth of the number of terms. A product or power
of sums is expanded where it is a term of a sum, so expansions are
written 1+(...)+-1.

Every interpreter result is read back and compared with SymPy's value, so
that a fast wrong answer does not pass as a fast one. A workload that
does not finish within --timeout seconds is reported as such.
"""

import argparse
import os
import subprocess
import sys
import time
from math import comb

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "algebra"))
try:
    import sympy
    import check_sympy as reader
except (ImportError, SystemExit):
    sympy = None


def run(binary, program, timeout):
    t0 = time.perf_counter()
    p = subprocess.run([binary, program], stdin=subprocess.DEVNULL, capture_output=True,
                       timeout=timeout)
    return time.perf_counter() - t0, p.stdout.decode("latin-1"), p.returncode


def best_run(binary, program, repeat, timeout):
    best, out, status = None, "", 0
    for _ in range(repeat):
        t, out, status = run(binary, program, timeout)
        best = t if best is None else min(best, t)
    return best, out, status


def best_time(fn, repeat):
    best, value = None, None
    for _ in range(repeat):
        sympy.core.cache.clear_cache()
        t0 = time.perf_counter()
        value = fn()
        t = time.perf_counter() - t0
        best = t if best is None else min(best, t)
    return best, value


def same_value(printed, want):
    if sympy is None:
        return None
    try:
        got = reader.to_sympy(reader.Reader(printed).read())
    except reader.ReadError as e:
        print("  result not readable:", e)
        return False
    return sympy.simplify(sympy.expand(got - want)) == 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("quorvel")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--timeout", type=float, default=300)
    args = ap.parse_args()
    q = args.quorvel

    base, _, _ = best_run(q, "1", 5, args.timeout)
    print("start-up (subtracted from every figure): %.4f s" % base)
    if sympy is None:
        print("SymPy not installed: interpreter figures only, results not checked")
    x, y, z = sympy.symbols("x y z") if sympy else (None, None, None)
    all_ok = True

    def record(name, program, sympy_fn, repeat=args.repeat):
        nonlocal all_ok
        s, want = best_time(sympy_fn, repeat) if sympy else (None, None)
        try:
            t, out, status = best_run(q, "put$(%s,LIN)" % program, repeat, args.timeout)
        except subprocess.TimeoutExpired:
            print("%-36s not finished within %g s   sympy %8.4f s" % (name, args.timeout, s or 0),
                  flush=True)
            all_ok = False
            return None, out_of_time
        t = max(t - base, 0.0)
        ok = status == 0 and (same_value(out, want) if sympy else True)
        all_ok = all_ok and ok is not False
        ratio = "%8.3g" % (t / s) if s else "       -"
        print("%-36s %9.4f s  sympy %s  ratio %s  %s" % (
            name, t, "%8.4f s" % s if s is not None else "       -", ratio,
            "ok" if ok else "WRONG RESULT"), flush=True)
        return t, out

    out_of_time = ""
    expansion = []
    for n in [10, 15, 20]:
        t, out = record("expand (1+x+y+z)^%d" % n, "1+(1+x+y+z)^%d+-1" % n,
                        lambda n=n: sympy.expand((1 + x + y + z) ** n))
        if t is not None:
            expansion.append((n, comb(n + 3, 3), t))
    for (n0, k0, t0), (n1, k1, t1) in zip(expansion, expansion[1:]):
        if t0 > 0:
            print("  growth N=%d -> %d: time x%.1f, terms x%.1f" % (n0, n1, t1 / t0, k1 / k0))

    logs = "*".join("e\\L(x+%d)" % k for k in range(1, 31))
    record("derivative of 30 distinct factors", "x\\D(%s)" % logs,
           lambda: sympy.diff(sympy.Mul(*[sympy.log(x + k) for k in range(1, 31)]), x))

    record("sin$x", "sin$x", lambda: sympy.sin(x).rewrite(sympy.exp))
    record("tay$(sin$x,x,10)", "tay$(sin$x,x,10)",
           lambda: sympy.series(sympy.sin(x), x, 0, 11).removeO())

    record("fct$ of expanded (x+1)^10*(y-2)^5", "fct$(1+(x+1)^10*(y+-2)^5+-1)",
           lambda: sympy.factor(sympy.expand((x + 1) ** 10 * (y - 2) ** 5)), repeat=1)

    return 0 if all_ok else 1


if __name__ == "__main__":
    sys.exit(main())
