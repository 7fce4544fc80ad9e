#!/usr/bin/env bash
# A file the user may not read or write: fil$, get$, put$ and lst$ fail
# (put$ and lst$ with the cannot-open message) and the file keeps its
# contents. Root may open anything, so as root the interpreter runs as the
# unprivileged user nobody.
set -u
q=$(realpath "$1")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
chmod 755 "$dir"
printf 'kept\n' > "$dir/locked"
chmod 000 "$dir/locked"
run=()
if [ "$(id -u)" = 0 ]; then
  if ! command -v setpriv >/dev/null; then echo "setpriv missing: cannot drop root"; exit 77; fi
  run=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  # The build may sit where nobody cannot reach it: run a copy.
  cp "$q" "$dir/quorvel" && chmod 755 "$dir/quorvel" && q="$dir/quorvel"
fi
program='(fil$(locked,r)&out$opened|out$"fil r refused")&(fil$(locked,a)&out$opened|out$"fil a refused")&(get$locked&out$read|out$"get refused")&(put$(x,locked,NEW)&out$written|out$"put refused")&(lst$(program,locked,NEW)&out$listed|out$"lst refused")'
out=$(cd "$dir" && "${run[@]}" "$q" "$program" 2>"$dir/err"); rc=$?
expected=$'fil r refused\nfil a refused\nget refused\nput refused\nlst refused'
fail=0
if [ "$rc" != 0 ] || [ "$out" != "$expected" ]; then echo "status $rc, output [$out]"; fail=1; fi
err=$(cat "$dir/err")
if [ "$err" != $'cannot open locked\ncannot open locked' ]; then echo "stderr [$err]"; fail=1; fi
chmod 600 "$dir/locked"
if [ "$(cat "$dir/locked")" != kept ]; then echo "the file was changed"; fail=1; fi
exit $fail
