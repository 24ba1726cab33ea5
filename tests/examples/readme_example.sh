#!/usr/bin/env bash
# The README shows an example as it is: one of its C++ blocks is the example's main.cpp, and every line the
# example prints is in it (for an expected output given as patterns, *.regex, only the source is checked).
#   readme_example.sh <README.md> <main.cpp> <expected output>
set -euo pipefail
readme=$1 source=$2 expected=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
# Each ```cpp block into a file of its own.
awk -v dir="$tmp" '/^```cpp$/ { n++; inside = 1; next } /^```$/ { inside = 0 } inside { print > (dir "/block" n) }' "$readme"
found=0
for block in "$tmp"/block*; do
  [ -f "$block" ] && cmp -s "$source" "$block" && found=1
done
if [ "$found" = 0 ]; then
  echo "no C++ block of the README is $source; the block that starts as it does:"
  for block in "$tmp"/block*; do
    [ -f "$block" ] && [ "$(head -n 1 "$block")" = "$(head -n 1 "$source")" ] && diff -u "$source" "$block"
  done
  failed=1
fi
if [[ "$expected" != *.regex ]]; then
  while IFS= read -r line; do
    grep -qxF -- "$line" "$readme" || { echo "the README lacks the printed line: $line"; failed=1; }
  done <"$expected"
fi
[ "$failed" = 0 ] && echo "README example: ok"
exit "$failed"
