#!/usr/bin/env bash
# Ctrl-C in a demo run: the terminal sends SIGINT to the run's process group (here tools/wine-run and the
# demo's Wine process, in a session of their own). Once the run is writing frames, it stops after the frame
# it is drawing, says so, ends with status 130 and leaves the output folder as it was: an earlier run's files
# unchanged, no staging folder. Under Wine, on the display and in the prefix tools/dev test set up.
# Usage: demo_interrupt.sh <checkout> <demo.exe>
set -u
root=$1 demo=$2
work=$(mktemp -d)
pid=
trap '[ -z "$pid" ] || kill -KILL -- "-$pid" 2>/dev/null; rm -rf "$work"' EXIT
printf 'shot = kaDemoShot()\nfunction frame(i, t) shot._cameraX = i / 100 end\n' >"$work/slow.lua"
out=$work/out
mkdir "$out"
printf 'an earlier frame' >"$out/frame_0000.png"
printf 'an earlier sheet' >"$out/contact_sheet.png"
printf 'mine' >"$out/notes.txt"
cp -a "$out" "$work/before"
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# Far more frames than it draws before the signal; the run is its own process group, as a job in a terminal.
setsid "$root/tools/wine-run" "$demo" --frames 100000 --size 64x48 --script "$work/slow.lua" --out "$out" \
  >"$work/printed" 2>&1 &
pid=$!
t0=$SECONDS
until compgen -G "$out/.demo-partial/frame_*.png" >/dev/null; do
  if ! kill -0 "$pid" 2>/dev/null || [ $((SECONDS - t0)) -gt 120 ]; then
    fail "the run wrote no frame within $((SECONDS - t0)) s"
    cat "$work/printed"
    exit 1
  fi
  sleep 0.2
done
kill -INT -- "-$pid"
t0=$SECONDS
while kill -0 "$pid" 2>/dev/null && [ $((SECONDS - t0)) -le 60 ]; do sleep 0.2; done
if kill -0 "$pid" 2>/dev/null; then
  fail "the run did not end within 60 s of SIGINT"
  exit 1
fi
rc=0
wait "$pid" || rc=$?
pid=
printed=$(tr -d '\r' <"$work/printed")

[ "$rc" = 130 ] || fail "status $rc, expected 130"
[[ "$printed" == *"demo: interrupted after "*" of 100000 frames: nothing written, \"$out\" as it was"* ]] ||
  fail "no word of the interruption"
[ ! -e "$out/.demo-partial" ] || fail "the staging folder was left: $(ls -A "$out/.demo-partial" | wc -l) files"
[ ! -e "$out.demo-partial" ] || fail "a staging folder was left beside the output folder"
diff -r "$work/before" "$out" >/dev/null || fail "the output folder changed: $(ls -A "$out")"
[[ "$printed" != *"frames of 64 x 48"* ]] || fail "the run claims its frames were written"

if [ "$failures" = 0 ]; then
  echo "demo: interrupted by SIGINT, it said so and left the output folder as it was"
else
  echo "$printed"
fi
exit $((failures > 0))
