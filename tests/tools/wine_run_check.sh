#!/usr/bin/env bash
# tools/wine-run under Wine: a program that cannot start for want of its DLLs ends with status 53, and the
# runner names the DLLs Wine did not find; the status of a program that ran is passed on, without a word
# when it is 0 or 1 and named otherwise.
# With a stand-in for Wine: a program killed after it wrote its status to the verdict file ends with that
# status (and the runner says so); killed before, or ending by itself, its own status is passed on.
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

# The stand-in writes the status its first argument gives to the verdict file (none for "-"), then ends
# with the second: "kill" for SIGKILL, as Wine's server does, or a number.
mkdir "$tmp/bin"
cat >"$tmp/bin/wine" <<'STANDIN'
#!/usr/bin/env bash
verdict=${VESK_TEST_VERDICT#Z:}
verdict=${verdict//\\//}
echo "$verdict" >>"$(dirname "$0")/verdicts"
[ "$1" = - ] || echo "$1" >"$verdict"
[ "$2" = kill ] && kill -9 $$
exit "$2"
STANDIN
chmod +x "$tmp/bin/wine"
# written, ending, status expected, whether the runner speaks
while read -r written ending expected speaks; do
  status=0
  PATH="$tmp/bin:$PATH" "$ROOT/tools/wine-run" "$written" "$ending" 2>"$tmp/err" || status=$?
  [ "$status" = "$expected" ] || { echo "verdict $written, end $ending: status $status, expected $expected"; failed=1; }
  said=0
  grep -q "^wine-run: Wine killed $written after it had ended with status $written" "$tmp/err" && said=1
  [ "$said" = "$speaks" ] || { echo "verdict $written, end $ending: the runner said:"; cat "$tmp/err"; failed=1; }
  if [ "$ending" != kill ] && ! grep -q "^wine-run: $written ended with status $ending\$" "$tmp/err"; then
    echo "verdict $written, end $ending: the runner did not name the status"
    failed=1
  fi
done <<'CASES'
0 kill 0 1
1 kill 1 1
- kill 137 0
0 5 5 0
CASES
while read -r verdict; do
  [ -e "$verdict" ] && { echo "the verdict file $verdict was left behind"; failed=1; }
done <"$tmp/bin/verdicts"

[ "$failed" = 0 ] && echo "tools/wine-run: a missing DLL named, a late kill after the verdict forgiven"
exit "$failed"
