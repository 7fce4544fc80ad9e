#!/usr/bin/env python3
"""fct benchmark, run by hand: bench/fct/bench.py build/quorvel

Times the factorisation of the expansion of (x+1)^a*(y-2)^b for a, b from 1
to 8, with fct (the native search) and with the library's first definition
of it (the private Fct, the pattern search as written), side by side; then
a three-variable family (x+1)^n*(y-2)^n*(z+3)^n and the diagonal (n, n)
beyond a+b = 12 with fct alone. Every figure is the wall time of a whole
run of the interpreter (start-up included, the best of --repeat runs); the
first definition gets one run within --budget seconds, and a cell that
needs a larger one is skipped once a smaller cell of its row or column ran
out of time. Where both finish, their printed results must be the same.
"""

import argparse
import subprocess
import sys
import time


def run(binary, program, timeout):
    t0 = time.perf_counter()
    try:
        p = subprocess.run([binary, program], stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None, None
    return time.perf_counter() - t0, p.stdout.decode("latin-1")


def best(binary, program, repeat, timeout):
    times, out = [], None
    for _ in range(repeat):
        t, out = run(binary, program, timeout)
        if t is None:
            return None, None
        times.append(t)
    return min(times), out


def product(*powers):
    factors = ["(x+1)", "(y+-2)", "(z+3)"]
    return "1+" + "*".join("%s^%d" % (f, k) for f, k in zip(factors, powers) if k) + "+-1"


def new_program(expression):
    return "put$(fct$(%s),LIN)" % expression


def old_program(expression):
    return "(F=str$(chr$198 ct))&put$(!F$(%s),LIN)" % expression


def ms(t):
    return "%8.1f" % (1000 * t)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("quorvel")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--budget", type=float, default=15.0)
    ap.add_argument("--size", type=int, default=8)
    args = ap.parse_args()
    q = args.quorvel

    start, _ = best(q, "1", 5, 60)
    print("start-up alone: %.1f ms (included in every figure)" % (1000 * start))
    print()
    print("(x+1)^a*(y-2)^b multiplied out: ms for fct, then for the first definition")
    print("(- : over the budget of %.0f s; . : not run, a smaller cell was over it)" % args.budget)
    print("  a  b  terms      fct      first   ratio")
    over = set()
    worst_in_target = 0.0
    for a in range(1, args.size + 1):
        for b in range(1, args.size + 1):
            expr = product(a, b)
            t_new, out_new = best(q, new_program(expr), args.repeat, 600)
            if a + b <= 12:
                worst_in_target = max(worst_in_target, t_new)
            if (a - 1, b) in over or (a, b - 1) in over:
                over.add((a, b))
                old = "       ."
                ratio = ""
            else:
                t_old, out_old = run(q, old_program(expr), args.budget)
                if t_old is None:
                    over.add((a, b))
                    old = "       -"
                    ratio = ""
                else:
                    if out_old != out_new:
                        print("results differ for (%d,%d):\n  %s\n  %s" % (a, b, out_old, out_new))
                        return 1
                    old = ms(t_old)
                    ratio = "%7.0f" % (t_old / t_new)
            print("%3d%3d %6d %s %s %s" % (a, b, (a + 1) * (b + 1), ms(t_new), old, ratio))
    print()
    print("slowest fct with a+b <= 12: %.1f ms" % (1000 * worst_in_target))
    print()
    print("growth beyond a+b = 12, fct alone:")
    print("  n  terms  (n,n) ms   ratio to n-1   (x+1)^n*(y-2)^n*(z+3)^n: terms  ms   ratio")
    last2 = last3 = None
    for n in range(1, 13):
        t2, _ = best(q, new_program(product(n, n)), args.repeat, 600)
        t3 = None
        if n <= 8:
            t3, _ = best(q, new_program(product(n, n, n)), 1 if n > 5 else args.repeat, 600)
        r2 = "%8.1f" % (t2 / last2) if last2 else "        "
        r3 = ("%7.1f" % (t3 / last3)) if (t3 and last3) else "       "
        c3 = "%6d %s %s" % ((n + 1) ** 3, ms(t3), r3) if t3 else ""
        print("%3d %6d %s %s         %s" % (n, (n + 1) ** 2, ms(t2), r2, c3))
        last2, last3 = t2, t3
    return 0


if __name__ == "__main__":
    sys.exit(main())
