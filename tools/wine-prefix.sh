# The Wine prefix of a build folder (sourced by tools/dev and tools/wine-tool): one per build folder's full
# path, so that two checkouts or two build folders never share a wineserver:
#   $VESK_CACHE/wine/<build folder name>-<first 8 hex digits of the MD5 of the folder's full path>
# The build-time generator (tools/wine-tool) has its own beside it: the same path with ".tools" appended.
VESK_CACHE_DIR=${VESK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vesk}

vesk_wine_prefix() { # vesk_wine_prefix <build folder>
  local build
  build=$(realpath -m "$1")
  printf '%s/wine/%s-%s\n' "$VESK_CACHE_DIR" "$(basename "$build")" "$(printf '%s' "$build" | md5sum | cut -c1-8)"
}
