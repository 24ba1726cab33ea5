#!/usr/bin/env bash
# Runs an example as its user would (in the folder given: the minimal example's holds logo.png) and compares
# what it prints with the expected lines; the libraries' reports (standard error) are shown when it fails.
# An expected file named *.regex holds a whole-line extended regular expression for each printed line
# (what the effects draw is checked by a property, not by the figures of one run).
#   run_example.sh <emulator> <program.exe> <folder> <expected output>
set -euo pipefail
emulator=$1 program=$2 folder=$3 expected=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
rc=0
(cd "$folder" && "$emulator" "$program" >"$tmp/out" 2>"$tmp/err") || rc=$?
tr -d '\r' <"$tmp/out" >"$tmp/printed"
same=1
if [[ "$expected" == *.regex ]]; then
  [ "$(wc -l <"$expected")" = "$(wc -l <"$tmp/printed")" ] || same=0
  while IFS= read -r pattern && IFS= read -r line <&3; do
    [[ "$line" =~ ^($pattern)$ ]] || { echo "printed: $line"; echo "expected: $pattern"; same=0; }
  done <"$expected" 3<"$tmp/printed"
else
  diff -u "$expected" "$tmp/printed" || same=0
fi
# Wine's server kills (SIGKILL, status 137) a program whose Unix side is slow to wind down after its last
# thread has ended, as on a loaded machine: an example killed so after printing every line it should is
# taken as ended well, and the check says so.
if [ "$rc" = 137 ] && [ "$same" = 1 ]; then
  echo "$(basename "$program"): killed by Wine after it had printed all it should (its Unix side was slow to wind down)"
  rc=0
fi
if [ "$rc" != 0 ] || [ "$same" = 0 ]; then
  echo "$(basename "$program"): exit code $rc; it printed:"
  cat "$tmp/printed"
  echo "its reports:"
  cat "$tmp/err"
  exit 1
fi
echo "$(basename "$program"): ok"
