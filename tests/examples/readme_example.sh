#!/usr/bin/env bash
# The README shows the minimal example as it is: its first C++ block is examples/minimal/main.cpp, and every
# line the example prints is in it.
#   readme_example.sh <README.md> <main.cpp> <expected output>
set -euo pipefail
readme=$1 source=$2 expected=$3
failed=0
if ! diff -u "$source" <(sed -n '/^```cpp$/,/^```$/p' "$readme" | sed -e '1d' -e '/^```$/,$d'); then
  echo "the README's C++ block is not $source"
  failed=1
fi
while IFS= read -r line; do
  grep -qxF -- "$line" "$readme" || { echo "the README lacks the printed line: $line"; failed=1; }
done <"$expected"
[ "$failed" = 0 ] && echo "README example: ok"
exit "$failed"
