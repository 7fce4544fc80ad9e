#!/bin/sh
# Runs the language cases against the WebAssembly build under Node:
#   run_wasm.sh LANG_TESTS QUORVEL_NODE CASES_DIR SKIP_LIST
# The cases named in SKIP_LIST are left out (each has its reason there).
# Exit 77 when the WebAssembly build or Node is missing.
lang_tests=$1 quorvel_node=$2 cases=$3 skip_list=$4
if ! command -v node >/dev/null 2>&1; then
  echo "skipped: node is not installed"; exit 77
fi
if [ ! -f "$quorvel_node" ] || [ ! -f "$(dirname "$quorvel_node")/quorvel.wasm" ]; then
  echo "skipped: no WebAssembly build at $(dirname "$quorvel_node") (make wasm needs emscripten)"; exit 77
fi
skipped=$(grep -v '^#' "$skip_list" | grep -v '^$' | paste -sd: -)
echo "leaving out $(grep -cv '^#\|^$' "$skip_list") cases listed in $skip_list"
exec "$lang_tests" "$quorvel_node" "$cases" --gtest_filter="-$skipped"
