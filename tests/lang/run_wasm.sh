#!/bin/sh
# Runs the language cases against the WebAssembly build under Node:
#   run_wasm.sh LANG_TESTS QUORVEL_NODE CASES_DIR SKIP_LIST
# Left out are the cases that need what the build cannot give, each kind
# for its reason: a `--- nofile` limit (too few descriptors for Node
# itself), /dev/full (the build's /dev is its own, in memory), and the
# cases SKIP_LIST names (one test name a line, with its reason).
# Exit 77 when the WebAssembly build or Node is missing.
lang_tests=$1 quorvel_node=$2 cases=$3 skip_list=$4
if ! command -v node >/dev/null 2>&1; then
  echo "skipped: node is not installed"; exit 77
fi
if [ ! -f "$quorvel_node" ] || [ ! -f "$(dirname "$quorvel_node")/quorvel.wasm" ]; then
  echo "skipped: no WebAssembly build at $(dirname "$quorvel_node") (make wasm needs emscripten)"; exit 77
fi
# Test names as lang_tests makes them: file and case name with every run of
# characters other than letters and digits turned into _.
needing=$(for f in "$cases"/*.qvt; do
  awk -v suite="$(basename "$f" .qvt)" '
    function name(s) { gsub(/[^A-Za-z0-9]+/, "_", s); return s }
    function flush() { if (current != "" && needs) print name(suite) "." name(current) }
    /^=== / { flush(); current = substr($0, 5); needs = 0; next }
    /^--- nofile/ || /\/dev\/full/ { needs = 1 }
    END { flush() }' "$f"
done)
listed=$(grep -v '^#' "$skip_list" | grep -v '^$')
skipped=$(printf '%s\n%s\n' "$needing" "$listed" | grep -v '^$' | sort -u)
echo "leaving out $(printf '%s\n' "$skipped" | grep -c .) cases (a descriptor limit, /dev/full, or listed in $skip_list)"
exec "$lang_tests" "$quorvel_node" "$cases" --gtest_filter="-$(printf '%s\n' "$skipped" | paste -sd: -)"
