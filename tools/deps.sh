# Third-party libraries, cross-built for Windows x64 from Debian's own source packages.
# Sourced by tools/dev. Each library is built once per source version into $CACHE/deps/<pkg>-<version>
# (include/, lib/, bin/) and reused while its stamp file is there. Each step of a library's build is
# announced on a line of its own, "third-party N/7: <package> <version>: <step>", and its end with the time
# it took; a library already built says nothing.

# Versions served by the main archive (security-suite .dsc files can be missing).
PNG_PKG=libpng1.6 PNG_VER=1.6.39-2+deb12u5
LUA_PKG=lua5.1 LUA_VER=5.1.5-9
SQUISH_PKG=libsquish SQUISH_VER=1.15-3
JPEG_PKG=libjpeg-turbo JPEG_VER=1:2.1.5-2
TIFF_PKG=tiff TIFF_VER=4.5.0-6+deb12u4
IMATH_PKG=imath IMATH_VER=3.1.6-1
FREEIMAGE_PKG=freeimage FREEIMAGE_VER=3.18.0+ds2-9+deb12u1

MINGW_ROOT=/usr/$TRIPLE

# The step of deps_all being run ("3/7") and the package it builds, for the progress lines.
DEPS_STEP= DEPS_WHAT=
deps_say() { echo "third-party $DEPS_STEP: $DEPS_WHAT: $*"; }

enable_deb_src() {
  local f=/etc/apt/sources.list.d/debian.sources
  if [ -f "$f" ] && grep -q '^Types: deb$' "$f"; then
    deps_say "adding Debian's source packages to apt's lists (apt-get update)"
    sed -i 's/^Types: deb$/Types: deb deb-src/' "$f"
    apt-get update -qq
  elif [ -f /etc/apt/sources.list ] && ! grep -q '^deb-src' /etc/apt/sources.list; then
    deps_say "adding Debian's source packages to apt's lists (apt-get update)"
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >/etc/apt/sources.list.d/vesk-src.list
    apt-get update -qq
  fi
}

# fetch_source PKG VERSION DIR: unpacked upstream tree with Debian's patches applied (except those named in $4).
fetch_source() {
  local pkg=$1 ver=$2 dir=$3 skip=${4:-}
  local dl="$CACHE/src/$pkg-${ver#*:}"
  if ! ls "$dl"/*.dsc >/dev/null 2>&1; then
    enable_deb_src
    deps_say "downloading the source package (apt-get source)"
    mkdir -p "$dl"
    (cd "$dl" && apt-get source --download-only -qq "$pkg=$ver" 2>&1 | grep -v '^W: Download is performed unsandboxed' || true)
    ls "$dl"/*.dsc >/dev/null 2>&1 || { echo "cannot fetch source $pkg=$ver" >&2; return 1; }
  fi
  deps_say "unpacking the source and applying Debian's patches"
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
  deps_say "configuring (cmake; log $bld.log)"
  cmake -S "$src" -B "$bld" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-mingw64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >"$bld.log" 2>&1 &&
  deps_say "building with $JOBS jobs" &&
  cmake --build "$bld" -j "$JOBS" >>"$bld.log" 2>&1 &&
  cmake --install "$bld" >>"$bld.log" 2>&1 || { tail -n 40 "$bld.log" >&2; return 1; }
}

# The cache folder of a package version (an epoch, "1:", is left out of folder names).
dep_prefix() { echo "$CACHE/deps/$1-${2#*:}"; }

build_png() {
  local prefix; prefix=$(dep_prefix "$PNG_PKG" "$PNG_VER")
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
# lua.hpp, the vararg fix, ...) are applied. The objects carry GCC's intermediate code beside the machine
# code (-flto -ffat-lto-objects): tarrow links them with link-time optimisation, so that the interpreter's
# stack functions are inlined into the binding and into one another across Lua's files; a program linked
# without it uses the machine code as before. The folder name says which build it is.
lua_prefix() { dep_prefix "$LUA_PKG" "$LUA_VER-lto"; }

build_lua() {
  local prefix; prefix=$(lua_prefix)
  local work="$CACHE/work/$LUA_PKG"
  fetch_source "$LUA_PKG" "$LUA_VER" "$work/src" "0001-debian_make.patch"
  rm -rf "$prefix"
  deps_say "building liblua.a (make)"
  make -C "$work/src/src" liblua.a CC="$TRIPLE-gcc-posix" MYCFLAGS="-flto -ffat-lto-objects" \
    AR="$TRIPLE-gcc-ar-posix rc" RANLIB="$TRIPLE-gcc-ranlib-posix" \
    >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log" >&2; return 1; }
  mkdir -p "$prefix/include" "$prefix/lib"
  cp "$work/src/src/lua.h" "$work/src/src/luaconf.h" "$work/src/src/lualib.h" "$work/src/src/lauxlib.h" \
    "$work/src/etc/lua.hpp" "$prefix/include/"
  cp "$work/src/src/liblua.a" "$prefix/lib/"
  rm -rf "$work"
  touch "$prefix/.done"
}

# libsquish, the S3TC block codec under platform/atiCompress: static, without OpenMP (which would bring a
# runtime DLL; the kit runs its own threads), with its SSE2 paths (every x64 processor has SSE2). SSE2 makes
# its cluster fit (the kit's high quality) about 2.5x faster but is not bit-exact with the scalar build: its
# principal axis and cluster search round differently, so about one block in ten thousand comes out different
# (8-9 of the 65,536 blocks of a 1024 x 1024 photograph in cluster fit; now and then one in range fit).
# The folder name says which build it is.
squish_prefix() { dep_prefix "$SQUISH_PKG" "$SQUISH_VER-sse2"; }

build_squish() {
  local prefix; prefix=$(squish_prefix)
  local work="$CACHE/work/$SQUISH_PKG"
  fetch_source "$SQUISH_PKG" "$SQUISH_VER" "$work/src"
  rm -rf "$prefix"
  cmake_cross "$work/src" "$work/build" "$prefix" -DBUILD_SHARED_LIBS=OFF -DBUILD_SQUISH_WITH_OPENMP=OFF \
    -DBUILD_SQUISH_WITH_SSE2=ON -DBUILD_SQUISH_EXTRA=OFF
  rm -rf "$work"
  touch "$prefix/.done"
}

# libjpeg (libjpeg-turbo) and libtiff, static, for FreeImage only.
build_jpeg() {
  local prefix; prefix=$(dep_prefix "$JPEG_PKG" "$JPEG_VER")
  local work="$CACHE/work/$JPEG_PKG"
  fetch_source "$JPEG_PKG" "$JPEG_VER" "$work/src"
  rm -rf "$prefix"
  cmake_cross "$work/src" "$work/build" "$prefix" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF \
    -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF -DCMAKE_INSTALL_LIBDIR="$prefix/lib"
  rm -rf "$work"
  touch "$prefix/.done"
}

build_tiff() {
  local prefix jpeg; prefix=$(dep_prefix "$TIFF_PKG" "$TIFF_VER") jpeg=$(dep_prefix "$JPEG_PKG" "$JPEG_VER")
  local work="$CACHE/work/$TIFF_PKG"
  fetch_source "$TIFF_PKG" "$TIFF_VER" "$work/src"
  rm -rf "$prefix"
  cmake_cross "$work/src" "$work/build" "$prefix" -DBUILD_SHARED_LIBS=OFF -Dtiff-tools=OFF -Dtiff-tests=OFF \
    -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dcxx=OFF -Dzlib=ON -Djpeg=ON -Dold-jpeg=OFF -Dlibdeflate=OFF -Djbig=OFF \
    -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -DCMAKE_INSTALL_LIBDIR=lib \
    -DZLIB_LIBRARY="$MINGW_ROOT/lib/libz.a" -DZLIB_INCLUDE_DIR="$MINGW_ROOT/include" \
    -DJPEG_LIBRARY="$jpeg/lib/libjpeg.a" -DJPEG_INCLUDE_DIR="$jpeg/include"
  rm -rf "$work"
  touch "$prefix/.done"
}

# Imath's headers only: FreeImage's TIFF reader includes "Imath/half.h"; without the lookup table the
# half-to-float conversion is all in the headers, so nothing of Imath is built or linked.
build_imath() {
  local prefix; prefix=$(dep_prefix "$IMATH_PKG" "$IMATH_VER")
  local work="$CACHE/work/$IMATH_PKG"
  fetch_source "$IMATH_PKG" "$IMATH_VER" "$work/src"
  rm -rf "$prefix"
  deps_say "configuring its headers (cmake)"
  cmake -S "$work/src" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-mingw64.cmake" \
    -DIMATH_HALF_USE_LOOKUP_TABLE=OFF -DBUILD_TESTING=OFF -DPYTHON=OFF -DDOCS=OFF >"$work/build.log" 2>&1 ||
    { tail -n 40 "$work/build.log" >&2; return 1; }
  mkdir -p "$prefix/include/Imath"
  cp "$work/src/src/Imath/"*.h "$(find "$work/build" -name ImathConfig.h | head -n1)" "$prefix/include/Imath/"
  rm -rf "$work"
  touch "$prefix/.done"
}

# FreeImage.dll with the BMP, JPEG and TIFF readers (libtiff, libjpeg and zlib linked in statically), built
# by tools/freeimage/CMakeLists.txt; every other plug-in is a stub that only names its format. All of
# Debian's patches are applied; its check that refuses every BMP info header but the 40-byte one is
# widened to the header sizes the BMP reader handles (V4 and V5 headers of 32-bit BMPs included).
# The build folder carries a hash of our build files, so that a change to them builds anew.
freeimage_prefix() {
  dep_prefix "$FREEIMAGE_PKG" "$FREEIMAGE_VER-$(cat "$ROOT/tools/freeimage/"* | sha1sum | cut -c1-8)"
}

build_freeimage() {
  local prefix; prefix=$(freeimage_prefix)
  local work="$CACHE/work/$FREEIMAGE_PKG" src
  fetch_source "$FREEIMAGE_PKG" "$FREEIMAGE_VER" "$work/src"
  src="$work/src"
  sed -i 's/if (bih->biSize != sizeof(BITMAPINFOHEADER)) {/if (bih->biSize != 40 \&\& bih->biSize != 52 \&\& bih->biSize != 56 \&\& bih->biSize != 64 \&\& bih->biSize != 108 \&\& bih->biSize != 124) {/' \
    "$src/Source/FreeImage/PluginBMP.cpp"
  grep -q 'bih->biSize != 108' "$src/Source/FreeImage/PluginBMP.cpp" || { echo "FreeImage BMP header check not found" >&2; return 1; }
  cp "$ROOT/tools/freeimage/CMakeLists.txt" "$ROOT/tools/freeimage/StubPlugins.cpp" "$src/"
  rm -rf "$prefix"
  cmake_cross "$src" "$work/build" "$prefix" -DVESK_JPEG_PREFIX="$(dep_prefix "$JPEG_PKG" "$JPEG_VER")" \
    -DVESK_TIFF_PREFIX="$(dep_prefix "$TIFF_PKG" "$TIFF_VER")" -DVESK_IMATH_PREFIX="$(dep_prefix "$IMATH_PKG" "$IMATH_VER")"
  rm -rf "$work"
  touch "$prefix/.done"
}

# deps_build PACKAGE VERSION PREFIX FUNCTION: runs the build function of a library not built yet, with its
# progress lines.
deps_build() {
  DEPS_WHAT="$1 ${2#*:}"
  [ -f "$3/.done" ] && return 0
  local t0=$SECONDS
  "$4"
  deps_say "done in $((SECONDS - t0)) s, in $3"
}

# Every prefix the project's CMake should see, ';'-separated.
deps_all() {
  local -a steps=(
    "$PNG_PKG|$PNG_VER|$(dep_prefix "$PNG_PKG" "$PNG_VER")|build_png"
    "$LUA_PKG|$LUA_VER|$(lua_prefix)|build_lua"
    "$SQUISH_PKG|$SQUISH_VER|$(squish_prefix)|build_squish"
    "$JPEG_PKG|$JPEG_VER|$(dep_prefix "$JPEG_PKG" "$JPEG_VER")|build_jpeg"
    "$TIFF_PKG|$TIFF_VER|$(dep_prefix "$TIFF_PKG" "$TIFF_VER")|build_tiff"
    "$IMATH_PKG|$IMATH_VER|$(dep_prefix "$IMATH_PKG" "$IMATH_VER")|build_imath"
    "$FREEIMAGE_PKG|$FREEIMAGE_VER|$(freeimage_prefix)|build_freeimage"
  )
  local i pkg ver prefix build
  for i in "${!steps[@]}"; do
    IFS='|' read -r pkg ver prefix build <<<"${steps[i]}"
    DEPS_STEP="$((i + 1))/${#steps[@]}"
    deps_build "$pkg" "$ver" "$prefix" "$build"
  done
  VESK_DEPS="$(dep_prefix "$PNG_PKG" "$PNG_VER");$(lua_prefix);$(squish_prefix)"
  VESK_DEPS="$VESK_DEPS;$(freeimage_prefix)"
}
