# Third-party libraries, cross-built for Windows x64 from Debian's own source packages.
# Sourced by tools/dev. Each library is built once per source version into $CACHE/deps/<pkg>-<version>
# (include/, lib/, bin/) and reused while its stamp file is there.

# Versions served by the main archive (security-suite .dsc files can be missing).
PNG_PKG=libpng1.6 PNG_VER=1.6.39-2+deb12u5
LUA_PKG=lua5.1 LUA_VER=5.1.5-9
SQUISH_PKG=libsquish SQUISH_VER=1.15-3

MINGW_ROOT=/usr/$TRIPLE

enable_deb_src() {
  local f=/etc/apt/sources.list.d/debian.sources
  if [ -f "$f" ] && grep -q '^Types: deb$' "$f"; then
    sed -i 's/^Types: deb$/Types: deb deb-src/' "$f"
    apt-get update -qq
  elif [ -f /etc/apt/sources.list ] && ! grep -q '^deb-src' /etc/apt/sources.list; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >/etc/apt/sources.list.d/vesk-src.list
    apt-get update -qq
  fi
}

# fetch_source PKG VERSION DIR: unpacked upstream tree with Debian's patches applied (except those named in $4).
fetch_source() {
  local pkg=$1 ver=$2 dir=$3 skip=${4:-}
  local dl="$CACHE/src/$pkg-$ver"
  if ! ls "$dl"/*.dsc >/dev/null 2>&1; then
    enable_deb_src
    mkdir -p "$dl"
    (cd "$dl" && apt-get source --download-only -qq "$pkg=$ver" 2>&1 | grep -v '^W: Download is performed unsandboxed' || true)
    ls "$dl"/*.dsc >/dev/null 2>&1 || { echo "cannot fetch source $pkg=$ver" >&2; return 1; }
  fi
  rm -rf "$dir" && mkdir -p "$dir"
  tar -xf "$(ls "$dl"/*.orig.tar.* | head -n1)" -C "$dir"
  # Most tarballs hold one top folder; flatten it.
  if [ "$(ls -A "$dir" | wc -l)" = 1 ] && [ -d "$dir/$(ls -A "$dir")" ]; then
    local top="$dir/$(ls -A "$dir")"
    (shopt -s dotglob; mv "$top"/* "$dir"/) && rmdir "$top"
  fi
  tar -xf "$dl"/*.debian.tar.* -C "$dir"
  if [ -f "$dir/debian/patches/series" ]; then
    local p
    while read -r p _; do
      case "$p" in ''|'#'*) continue ;; esac
      case " $skip " in *" $p "*) continue ;; esac
      patch -s -p1 -d "$dir" <"$dir/debian/patches/$p"
    done <"$dir/debian/patches/series"
  fi
}

# cmake_cross SRC BUILD PREFIX [cmake args...]
cmake_cross() {
  local src=$1 bld=$2 prefix=$3; shift 3
  cmake -S "$src" -B "$bld" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-mingw64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >"$bld.log" 2>&1 &&
  cmake --build "$bld" -j "$JOBS" >>"$bld.log" 2>&1 &&
  cmake --install "$bld" >>"$bld.log" 2>&1 || { tail -n 40 "$bld.log" >&2; return 1; }
}

dep_prefix() { echo "$CACHE/deps/$1-$2"; }

build_png() {
  local prefix; prefix=$(dep_prefix "$PNG_PKG" "$PNG_VER")
  [ -f "$prefix/.done" ] && return 0
  local work="$CACHE/work/$PNG_PKG"
  fetch_source "$PNG_PKG" "$PNG_VER" "$work/src"
  rm -rf "$prefix"
  cmake_cross "$work/src" "$work/build" "$prefix" -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DPNG_STATIC=OFF \
    -DZLIB_LIBRARY="$MINGW_ROOT/lib/libz.dll.a" -DZLIB_INCLUDE_DIR="$MINGW_ROOT/include"
  rm -rf "$work"
  touch "$prefix/.done"
}

# Lua 5.1, the scripting library's interpreter: a static liblua.a (linked into tarrow.dll) and its headers.
# Debian's build patch is left out (its libtool rule does not work with MinGW); the others (extern "C" in
# lua.hpp, the vararg fix, ...) are applied.
build_lua() {
  local prefix; prefix=$(dep_prefix "$LUA_PKG" "$LUA_VER")
  [ -f "$prefix/.done" ] && return 0
  local work="$CACHE/work/$LUA_PKG"
  fetch_source "$LUA_PKG" "$LUA_VER" "$work/src" "0001-debian_make.patch"
  rm -rf "$prefix"
  make -C "$work/src/src" liblua.a CC="$TRIPLE-gcc-posix" MYCFLAGS= AR="$TRIPLE-ar rc" RANLIB="$TRIPLE-ranlib" \
    >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log" >&2; return 1; }
  mkdir -p "$prefix/include" "$prefix/lib"
  cp "$work/src/src/lua.h" "$work/src/src/luaconf.h" "$work/src/src/lualib.h" "$work/src/src/lauxlib.h" \
    "$work/src/etc/lua.hpp" "$prefix/include/"
  cp "$work/src/src/liblua.a" "$prefix/lib/"
  rm -rf "$work"
  touch "$prefix/.done"
}

# libsquish, the S3TC block codec under platform/atiCompress: static, without OpenMP (which would bring a
# runtime DLL) and without its SSE2 paths (the block results are the same).
build_squish() {
  local prefix; prefix=$(dep_prefix "$SQUISH_PKG" "$SQUISH_VER")
  [ -f "$prefix/.done" ] && return 0
  local work="$CACHE/work/$SQUISH_PKG"
  fetch_source "$SQUISH_PKG" "$SQUISH_VER" "$work/src"
  rm -rf "$prefix"
  cmake_cross "$work/src" "$work/build" "$prefix" -DBUILD_SHARED_LIBS=OFF -DBUILD_SQUISH_WITH_OPENMP=OFF \
    -DBUILD_SQUISH_WITH_SSE2=OFF -DBUILD_SQUISH_EXTRA=OFF
  rm -rf "$work"
  touch "$prefix/.done"
}

# Every prefix the project's CMake should see, ';'-separated.
deps_all() {
  build_png
  build_lua
  build_squish
  VESK_DEPS="$(dep_prefix "$PNG_PKG" "$PNG_VER");$(dep_prefix "$LUA_PKG" "$LUA_VER");$(dep_prefix "$SQUISH_PKG" "$SQUISH_VER")"
}
