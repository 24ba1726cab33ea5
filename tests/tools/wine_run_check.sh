#!/usr/bin/env bash
# tools/wine-run under Wine: a program that cannot start for want of its DLLs ends with status 53, and the
# runner names the DLLs Wine did not find; the status of a program that ran is passed on, without a word.
# Arguments: the source tree, a program that needs the libraries' DLLs (run from a folder without them, and
# from its own folder with an argument that makes it end with 1).
set -euo pipefail
ROOT=$1 PROGRAM=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
cp "$PROGRAM" "$tmp/"
name=$(basename "$PROGRAM")
status=0
"$ROOT/tools/wine-run" "$tmp/$name" >"$tmp/out" 2>"$tmp/err" || status=$?
tr -d '\r' <"$tmp/err" >"$tmp/said"
[ "$status" = 53 ] || { echo "without its DLLs: status $status, expected 53"; failed=1; }
grep -q "^wine-run: .*$name did not start (status 53)" "$tmp/said" || { echo "the runner did not say why"; failed=1; }
grep -q "^wine-run:   dravik\.dll, needed by .*$name\$" "$tmp/said" || { echo "the runner did not name dravik.dll"; failed=1; }
[ "$failed" = 0 ] || cat "$tmp/said"

status=0
(cd "$tmp" && "$ROOT/tools/wine-run" "$PROGRAM" no-such-file.png >/dev/null 2>"$tmp/err") || status=$?
[ "$status" = 1 ] || { echo "a program that ran: status $status, expected 1"; failed=1; }
if grep -q "^wine-run:" "$tmp/err"; then
  echo "the runner spoke of a program that ran:"
  cat "$tmp/err"
  failed=1
fi
[ "$failed" = 0 ] && echo "tools/wine-run: a missing DLL named"
exit "$failed"
