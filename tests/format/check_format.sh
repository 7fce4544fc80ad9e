#!/bin/sh
# Fails when a C++ source of the tree is not laid out as .clang-format says,
# and names the files and the command that lays them out. Skipped (status
# 77) without clang-format, or with a major version other than the one the
# tree is laid out with, since versions differ in their output.
# Usage: check_format.sh SOURCE_DIR
root=${1:-.}
want=14
tool=
for candidate in clang-format-$want clang-format; do
  if command -v "$candidate" >/dev/null 2>&1; then tool=$candidate; break; fi
done
if [ -z "$tool" ]; then
  echo "skipped: clang-format is not installed (Debian: apt-get install clang-format)"
  exit 77
fi
major=$("$tool" --version | sed -n 's/.*version \([0-9][0-9]*\).*/\1/p' | head -n 1)
if [ "$major" != "$want" ]; then
  echo "skipped: $tool is version $major; the tree is laid out with clang-format $want"
  exit 77
fi
cd "$root" || exit 1
files=$(find src tests fuzz web kernel casemap bench -name node_modules -prune -o \
          -type f \( -name '*.h' -o -name '*.cpp' \) -print 2>/dev/null | sort)
bad=
for f in $files; do
  "$tool" --style=file --dry-run --Werror "$f" >/dev/null 2>&1 || bad="$bad $f"
done
if [ -n "$bad" ]; then
  echo "these files are not laid out as .clang-format says:"
  for f in $bad; do echo "  $f"; done
  echo "lay them out with:  $tool -i$bad"
  exit 1
fi
echo "$(echo "$files" | wc -l) files laid out as .clang-format says"
