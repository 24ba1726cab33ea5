#!/usr/bin/env bash
# Runs the minimal example as its user would (in its folder, beside logo.png) and compares what it prints
# with the expected lines; the libraries' reports (standard error) are shown when it fails.
#   run_example.sh <emulator> <minimal_example.exe> <example folder> <expected output>
set -euo pipefail
emulator=$1 program=$2 folder=$3 expected=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
rc=0
(cd "$folder" && "$emulator" "$program" >"$tmp/out" 2>"$tmp/err") || rc=$?
tr -d '\r' <"$tmp/out" >"$tmp/printed"
if [ "$rc" != 0 ] || ! diff -u "$expected" "$tmp/printed"; then
  echo "minimal example: exit code $rc; its reports:"
  cat "$tmp/err"
  exit 1
fi
echo "minimal example: ok"
