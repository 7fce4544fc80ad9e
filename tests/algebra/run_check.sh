#!/bin/sh
# Runs the SymPy comparison with a python3 that has SymPy: the system's
# /usr/bin/python3 when it imports sympy, else the first python3 on PATH.
# Exits 77 (reported by CTest as skipped) when neither has it.
here=$(dirname "$0")
for py in /usr/bin/python3 python3; do
    if command -v "$py" >/dev/null 2>&1 && "$py" -c 'import sympy' >/dev/null 2>&1; then
        exec "$py" "$here/check_sympy.py" "$@"
    fi
done
echo "no python3 with SymPy found (install python3-sympy): algebra check skipped"
exit 77
