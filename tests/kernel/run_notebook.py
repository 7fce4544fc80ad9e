#!/usr/bin/env python3
"""Runs an example notebook with `jupyter nbconvert --execute` on the
Quorvel kernel and compares every cell's output with the one saved in the
notebook (the time and memory lines by their form only).

Usage: run_notebook.py JUPYTER_DATA_DIR NOTEBOOK [--update]
--update writes the new outputs into NOTEBOOK instead of comparing.
Exit 77 when nbconvert is missing. Ends with "N passed, N failed".
"""
import json
import os
import re
import subprocess
import sys
import tempfile

try:
    import nbconvert  # noqa: F401
    import nbformat
except ImportError:
    print("skipped: nbconvert is not installed for", sys.executable)
    sys.exit(77)

MASKS = [(re.compile(r"(?m)^    S   \d+,\d\d sec$"), "    S  <time> sec"),
         (re.compile(r"(?m)^  \d+ nodes  \d+ max nodes  maxref = \d+$"), "  <memory statistics>")]


def texts(cell):
    """The cell's outputs as (kind, text) pairs, masked."""
    result = []
    for out in cell.get("outputs", []):
        if out["output_type"] == "stream":
            text = "".join(out["text"])
            for pattern, mask in MASKS:
                text = pattern.sub(mask, text)
            result.append((out["name"], text))
        else:
            result.append((out["output_type"], out.get("ename", "")))
    return result


def main():
    data_dir, notebook = sys.argv[1], sys.argv[2]
    env = dict(os.environ, JUPYTER_PATH=data_dir)
    with tempfile.TemporaryDirectory() as tmp:
        # Cells tagged raises-exception may fail; any other failure stops the run.
        run = subprocess.run([sys.executable, "-m", "nbconvert", "--to", "notebook", "--execute",
                              "--ExecutePreprocessor.kernel_name=quorvel", "--ExecutePreprocessor.timeout=60",
                              "--output-dir", tmp, "--output", "executed.ipynb", notebook],
                             env=env, capture_output=True, text=True, timeout=300)
        if run.returncode != 0:
            print("FAIL  nbconvert --execute", notebook, "\n" + run.stderr)
            print("0 passed, 1 failed")
            return 1
        executed = nbformat.read(os.path.join(tmp, "executed.ipynb"), as_version=4)
    if "--update" in sys.argv:
        nbformat.write(executed, notebook)
        print("updated", notebook)
        return 0
    saved = nbformat.read(notebook, as_version=4)
    passed = failed = 0
    for i, (want, got) in enumerate(zip(saved.cells, executed.cells)):
        if want.cell_type != "code":
            continue
        if texts(want) == texts(got):
            passed += 1
            print("ok    cell", i)
        else:
            failed += 1
            print("FAIL  cell %d\n      saved:    %r\n      executed: %r" % (i, texts(want), texts(got)))
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
