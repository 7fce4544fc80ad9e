#!/bin/sh
# Builds and runs the hash benchmark against the library of a Release build:
#   bench/hash/run.sh [largest n]      (default 2000000)
# Run it by hand from the repository root after `make`.
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$root/build}
out=$build/hash_bench
# The library links GNU readline when the build found it.
readline=$(sed -n 's/^READLINE_LIBRARY:FILEPATH=//p' "$build/CMakeCache.txt" | grep -v NOTFOUND || true)
${CXX:-g++} -std=c++20 -O2 -Wall -Wextra -I"$root/src" "$root/bench/hash/hash_bench.cpp" \
    "$build/libquorvelcore.a" $readline -lpthread -o "$out"
"$out" "$@"
