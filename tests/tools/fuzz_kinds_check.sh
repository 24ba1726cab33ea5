#!/usr/bin/env bash
# tools/dev fuzz and its kinds (tools/fuzz-kinds.sh), and the help of tools/dev. Arguments: the source tree,
# the build's bin folder.
set -euo pipefail
ROOT=$1 BIN=$2
# shellcheck source=tools/fuzz-kinds.sh
. "$ROOT/tools/fuzz-kinds.sh"
failed=0
expect() { # expect WHAT GOT WANTED
  if [ "$2" != "$3" ]; then
    printf '%s:\n  got      %s\n  expected %s\n' "$1" "$2" "$3"
    failed=1
  fi
}

# --inputs N shared out by weight: the parts add up to N, what rounding leaves goes to the first.
shares() { fuzz_shares "$1" "$2" | paste -sd, -; }
expect "200 over 6:1" "$(shares 200 'image_fuzz:6 effect_fuzz:1')" "image_fuzz 172,effect_fuzz 28"
expect "700000 over 6:1" "$(shares 700000 'image_fuzz:6 effect_fuzz:1')" "image_fuzz 600000,effect_fuzz 100000"
expect "5 over 6:1" "$(shares 5 'a:6 b:1')" "a 5,b 0"
expect "7 over 1:1:1" "$(shares 7 'a:1 b:1 c:1')" "a 3,b 2,c 2"
expect "13 over 0:1" "$(shares 13 'a:0 b:1')" "a 0,b 13"
expect "0 over 1" "$(shares 0 'core_fuzz:1')" "core_fuzz 0"

# The help (tools/dev help, tools/dev fuzz --help): on the standard output, status 0, every kind with the
# inputs it runs without --inputs.
status=0
help=$("$ROOT/tools/dev" help 2>/dev/null) || status=$?
expect "status of tools/dev help" "$status" 0
for asked in --help -h help; do
  status=0
  fuzz_help=$("$ROOT/tools/dev" fuzz $asked 2>/dev/null) || status=$?
  expect "status of tools/dev fuzz $asked" "$status" 0
  expect "first line of tools/dev fuzz $asked" "$(head -n 1 <<<"$fuzz_help")" \
    "usage: tools/dev fuzz $(fuzz_kind_names) [--inputs N] [--seed N] [--hang SECONDS]"
done
grep -q -- "--seed N .*(default 1)" <<<"$fuzz_help" || { echo "the fuzz help lacks the default seed"; failed=1; }
grep -q -- "--hang SECONDS .*(default 60)" <<<"$fuzz_help" || { echo "the fuzz help lacks the default hang"; failed=1; }
images=$(grep "^  tools/dev fuzz images " <<<"$fuzz_help" || true)
[[ "$images" == *"(default 700,000 inputs: image_fuzz 600,000, effect_fuzz 100,000)" ]] ||
  { echo "the fuzz help does not give the images kind's default inputs: $images"; failed=1; }

# A wrong kind: named, the usage on the standard error stream, status 2, nothing built.
while IFS='|' read -r wrong message; do
  status=0
  usage=$("$ROOT/tools/dev" fuzz ${wrong:+"$wrong"} 2>&1 >/dev/null) || status=$?
  expect "status of the kind \"$wrong\"" "$status" 2
  expect "message of the kind \"$wrong\"" "$(head -n 1 <<<"$usage")" "$message"
  expect "usage line after the kind \"$wrong\"" "$(sed -n 2p <<<"$usage")" \
    "usage: tools/dev fuzz $(fuzz_kind_names) [--inputs N] [--seed N] [--hang SECONDS]"
done <<EOF
no-such-kind|tools/dev fuzz: unknown kind "no-such-kind" (the kinds: $(fuzz_kind_names | sed 's/|/, /g'))
|tools/dev fuzz: which kind? ($(fuzz_kind_names))
EOF
status=0
"$ROOT/tools/dev" no-such-command >/dev/null 2>&1 || status=$?
expect "status of an unknown command" "$status" 2

# Every kind: its programs are built, and the help and the usage name it with its default inputs.
kinds=0
for row in "${FUZZ_KINDS[@]}"; do
  IFS='|' read -r kind programs _ <<<"$row"
  kinds=$((kinds + 1))
  grep -q "^  tools/dev fuzz $kind .* (default [0-9,]* inputs" <<<"$help" || { echo "the help does not list $kind"; failed=1; }
  grep -q "^  tools/dev fuzz $kind .* (default [0-9,]* inputs" <<<"$usage" ||
    { echo "the usage does not list $kind"; failed=1; }
  for program in $programs; do
    [ -f "$BIN/${program%%:*}.exe" ] || { echo "$kind: $BIN/${program%%:*}.exe is not built"; failed=1; }
  done
done
[ "$kinds" -gt 0 ] || { echo "no fuzz kinds"; failed=1; }

# A count is checked before anything is built.
status=0
"$ROOT/tools/dev" fuzz core --inputs many >/dev/null 2>&1 || status=$?
expect "status of --inputs many" "$status" 2

[ "$failed" = 0 ] && echo "tools/dev fuzz: $kinds kinds checked"
exit "$failed"
