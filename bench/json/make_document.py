#!/usr/bin/env python3
"""Writes a JSON document of about the given size (default 100 MB) to the
given path: an array of records with strings (some with escapes and
non-ASCII letters), integers, decimals, booleans, nulls, nested arrays
and objects, from a fixed seed, so that every run reads the same text."""
import json
import random
import sys

def record(rng, i):
    return {
        "id": i,
        "name": rng.choice(["Ann", "Bört", "Chloé", "Dmitri", "Eve \"E\"", "Fan\tLi"]) + str(rng.randrange(1000)),
        "score": round(rng.uniform(-1000, 1000), rng.randrange(0, 5)),
        "active": rng.random() < 0.5,
        "parent": None if rng.random() < 0.3 else rng.randrange(i + 1),
        "tags": [rng.choice(["red", "green", "blue", "ümlaut", "\u2603"]) for _ in range(rng.randrange(5))],
        "place": {"x": rng.randrange(-10**6, 10**6), "y": rng.random(), "label": "p%d" % rng.randrange(10**9)},
    }

def main():
    path = sys.argv[1]
    size = int(float(sys.argv[2])) if len(sys.argv) > 2 else 100 * 10**6
    rng = random.Random(27)
    with open(path, "w", encoding="utf-8") as out:
        out.write("[")
        written, i = 1, 0
        while written < size:
            text = ("," if i else "") + json.dumps(record(rng, i), ensure_ascii=False)
            out.write(text)
            written += len(text.encode("utf-8"))
            i += 1
        out.write("]\n")

main()
