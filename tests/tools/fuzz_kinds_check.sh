#!/usr/bin/env bash
# tools/dev fuzz and its kinds (tools/fuzz-kinds.sh). Arguments: the source tree, the build's bin folder.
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

# Every kind: its programs are built, and the help and the usage name it.
help=$("$ROOT/tools/dev" help 2>&1 || true)
status=0
usage=$("$ROOT/tools/dev" fuzz no-such-kind 2>&1) || status=$?
expect "status of an unknown kind" "$status" 2
expect "usage line" "$(head -n 1 <<<"$usage")" \
  "usage: tools/dev fuzz $(fuzz_kind_names) [--inputs N] [--seed N] [--hang SECONDS]"
kinds=0
for row in "${FUZZ_KINDS[@]}"; do
  IFS='|' read -r kind programs _ <<<"$row"
  kinds=$((kinds + 1))
  grep -q "^  tools/dev fuzz $kind " <<<"$help" || { echo "the help does not list $kind"; failed=1; }
  grep -q "^  tools/dev fuzz $kind " <<<"$usage" || { echo "the usage does not list $kind"; failed=1; }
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
