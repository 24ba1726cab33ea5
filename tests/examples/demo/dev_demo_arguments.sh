#!/usr/bin/env bash
# tools/dev demo checks its arguments as the demo program does (the same messages and exit codes), before
# any set-up or build: a bad one is refused at once and nothing is built; --help answers without running
# anything and claims no frames. Usage: dev_demo_arguments.sh <checkout>
set -u
dev=$1/tools/dev
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/file"
printf 'shot = kaDemoShot()\nfunction frame(i, t) end\n' >"$work/good.lua"
failures=0

# expect STATUS TEXT ARGS...: tools/dev demo ARGS, run in the work folder with a build folder of its own,
# ends with STATUS within seconds, prints TEXT and runs no step of the set-up or build ("[time] ..." lines).
expect() {
  local status=$1 text=$2 printed rc=0 t0=$SECONDS
  shift 2
  printed=$(cd "$work" && VESK_BUILD_DIR="$work/build" timeout 60 "$dev" demo "$@" 2>&1) || rc=$?
  if [ "$rc" != "$status" ] || [[ "$printed" != *"$text"* ]] || [[ "$printed" == *"[time]"* ]] ||
    [ -e "$work/build" ] || [ $((SECONDS - t0)) -gt 10 ]; then
    echo "FAILED: tools/dev demo $* (status $rc, $((SECONDS - t0)) s; expected $status and: $text)"
    echo "$printed"
    failures=$((failures + 1))
  fi
}

expect 2 'the size 15 x 90 is outside 16 to 4096 a side' --size 15x90
expect 2 'the size 160 x 4097 is outside 16 to 4096 a side' --size 160x4097 --frames 2
expect 2 '--size wants WIDTHxHEIGHT (such as 640x360), not "wide"' --size wide
expect 2 '--size wants WIDTHxHEIGHT (such as 640x360), not "64x"' --size 64x
expect 2 '--frames wants a whole number of at least 1, not "0"' --frames 0
expect 2 '--frames wants a whole number of at least 1, not "1234567890"' --frames 1234567890
expect 2 '--frames wants a whole number of at least 1, not "-3"' --frames -3
expect 2 '--script wants a value' --frames 2 --script
expect 2 'unknown argument "--colour"' --colour red
expect 1 'cannot read the script "missing.lua"' --script missing.lua
expect 1 'cannot read the script "."' --script .
expect 1 'cannot make the output folder "file/frames"' --script good.lua --out file/frames
expect 1 'cannot make the output folder "file"' --out file
expect 0 'usage: tools/dev demo [--frames N] [--size WxH] [--script FILE] [--out DIR]' --help
expect 0 '--script FILE' --frames 3 -h
printed=$(cd "$work" && "$dev" demo --help 2>&1)
if [[ "$printed" == *"frames of"* ]] || [[ "$printed" == *" are in "* ]]; then
  echo "FAILED: tools/dev demo --help claims frames were written:"
  echo "$printed"
  failures=$((failures + 1))
fi

[ "$failures" = 0 ] && echo "tools/dev demo: every bad argument refused before the set-up"
exit $((failures > 0))
