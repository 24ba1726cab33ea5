# The kinds of `tools/dev fuzz KIND` (sourced by tools/dev): one row per kind, fields separated by "|":
#   the kind | its programs (build/bin/<program>.exe), each with its weight | its inputs when no --inputs
#   is given | what it fuzzes
# A kind's inputs (`--inputs N`, else its default) are its total: shared out among its programs by weight
# (what rounding down leaves goes one each to the first), so that the kind runs exactly that many inputs;
# each program runs exactly the inputs it is given. A program takes --inputs N --seed N --save FOLDER
# --hang SECONDS and ends its output with the line "N passed, M failed" (tests/support/kaFuzzHarness.h).
# A new kind is one row here.
FUZZ_KINDS=(
  "core|core_fuzz:1|500000|the core: object files, settings texts, memory-file sequences and setting conversions"
  "wii|wii_fuzz:1|20000|object files of the Wii geometry classes and images, drawn, edited, converted or uploaded as textures when accepted"
  "objects|object_fuzz:1|300000|object files of the graphics library's classes, converted, copied, written into bundles or drawn on a Direct3D 9 device"
  "images|image_fuzz:6 effect_fuzz:1|700000|TGA, PNG, DDS, BMP, JPEG and TIFF files, then compiled effect containers on a Direct3D 9 device"
  "scripts|script_fuzz:1|100000|Lua scripts through the binding (runString, runBuffer, runFile)"
)

fuzz_kind_names() { # core|images|...
  local row names=
  for row in "${FUZZ_KINDS[@]}"; do names+="${names:+|}${row%%|*}"; done
  echo "$names"
}

fuzz_kind_programs() { # fuzz_kind_programs KIND: its "program:weight ..." (status 1 for no such kind)
  fuzz_kind_field "$1" 2
}

fuzz_kind_default() { # fuzz_kind_default KIND: its inputs when no --inputs is given (status 1 for no such kind)
  fuzz_kind_field "$1" 3
}

fuzz_kind_field() { # fuzz_kind_field KIND N: the row's field N (status 1 for no such kind)
  local row
  local -a fields
  for row in "${FUZZ_KINDS[@]}"; do
    if [ "${row%%|*}" = "$1" ]; then
      IFS='|' read -r -a fields <<<"$row"
      echo "${fields[$2 - 1]}"
      return 0
    fi
  done
  return 1
}

fuzz_count() { # 1234567 -> 1,234,567
  local n=$1 out=
  while [ ${#n} -gt 3 ]; do
    out=",${n: -3}$out"
    n=${n:0:${#n}-3}
  done
  echo "$n$out"
}

fuzz_help() { # a line per kind, for the driver's help: what it fuzzes, and its inputs without --inputs
  local row kind programs inputs about share parts
  for row in "${FUZZ_KINDS[@]}"; do
    IFS='|' read -r kind programs inputs about <<<"$row"
    parts=
    if [ "$programs" != "${programs%% *}" ]; then
      while read -r program share; do
        parts+="${parts:+, }$program $(fuzz_count "$share")"
      done < <(fuzz_shares "$inputs" "$programs")
      parts=": $parts"
    fi
    printf '  tools/dev fuzz %-8s %s (default %s inputs%s)\n' "$kind" "$about" "$(fuzz_count "$inputs")" "$parts"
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
