# The kinds of `tools/dev fuzz KIND` (sourced by tools/dev): one row per kind, fields separated by "|":
#   the kind | its programs (build/bin/<program>.exe), each with its weight | what it fuzzes
# `--inputs N` is the kind's total: shared out among its programs by weight (what rounding down leaves goes
# one each to the first), so that the kind runs exactly N inputs; each program runs exactly the inputs it
# is given (without --inputs, its own default). A program takes --inputs N --seed N --save FOLDER
# --hang SECONDS and ends its output with the line "N passed, M failed" (tests/support/kaFuzzHarness.h).
# A new kind is one row here.
FUZZ_KINDS=(
  "core|core_fuzz:1|the core: object files, settings texts, memory-file sequences and setting conversions"
  "wii|wii_fuzz:1|object files of the Wii geometry classes and images, drawn, edited, converted or uploaded as textures when accepted"
  "objects|object_fuzz:1|object files of the graphics library's classes, converted, copied, written into bundles or drawn on a Direct3D 9 device"
  "images|image_fuzz:6 effect_fuzz:1|TGA, PNG, DDS, BMP, JPEG and TIFF files, then compiled effect containers on a Direct3D 9 device"
  "scripts|script_fuzz:1|Lua scripts through the binding (runString, runBuffer, runFile)"
)

fuzz_kind_names() { # core|images|...
  local row names=
  for row in "${FUZZ_KINDS[@]}"; do names+="${names:+|}${row%%|*}"; done
  echo "$names"
}

fuzz_kind_programs() { # fuzz_kind_programs KIND: its "program:weight ..." (status 1 for no such kind)
  local row kind programs about
  for row in "${FUZZ_KINDS[@]}"; do
    IFS='|' read -r kind programs about <<<"$row"
    if [ "$kind" = "$1" ]; then
      echo "$programs"
      return 0
    fi
  done
  return 1
}

fuzz_help() { # a line per kind, for the driver's help
  local row kind programs about
  for row in "${FUZZ_KINDS[@]}"; do
    IFS='|' read -r kind programs about <<<"$row"
    printf '  tools/dev fuzz %-8s %s\n' "$kind" "$about"
  done
}

fuzz_shares() { # fuzz_shares TOTAL "program:weight ...": a line "program inputs" per program
  local total=$1 entry sum=0 given=0 i=0
  local -a names=() weights=() parts=()
  for entry in $2; do
    names+=("${entry%%:*}")
    weights+=("${entry##*:}")
    sum=$((sum + ${entry##*:}))
  done
  for i in "${!names[@]}"; do
    parts[i]=$((total * weights[i] / sum))
    given=$((given + parts[i]))
  done
  i=0
  while [ "$given" -lt "$total" ]; do
    if [ "${weights[i]}" -gt 0 ]; then
      parts[i]=$((parts[i] + 1))
      given=$((given + 1))
    fi
    i=$(((i + 1) % ${#names[@]}))
  done
  for i in "${!names[@]}"; do echo "${names[i]} ${parts[i]}"; done
}
