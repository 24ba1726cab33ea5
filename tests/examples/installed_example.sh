#!/usr/bin/env bash
# Installs the libraries of a build into a fresh folder, checks that every library the package configuration
# declares is there, builds an example by its own CMake project against that folder alone (find_package(Vesk);
# every include folder of its compilation must lie in the installed tree, no library of the build is linked)
# and runs it in its own build folder, with the DLLs (and the files) its project puts beside it.
#   installed_example.sh <cmake> <ninja> <build folder> <example folder> <toolchain file> <work folder>
#                        <emulator> <run_example.sh> <expected output>
set -euo pipefail
cmake=$1 ninja=$2 build=$3 example=$4 toolchain=$5 work=$6 emulator=$7 run=$8 expected=$9
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log"
failed=0
# _vesk_library(<name> SHARED <import library> <DLL> ...) or (<name> STATIC <library> - ...)
while read -r name kind library dll _; do
  [ -f "$prefix/lib/$library" ] || { echo "$name: $prefix/lib/$library is missing"; failed=1; }
  if [ "$kind" = SHARED ] && [ ! -f "$prefix/bin/$dll" ]; then echo "$name: $prefix/bin/$dll is missing"; failed=1; fi
done < <(sed -n 's/^_vesk_library(\(.*\))$/\1/p' "$prefix/lib/cmake/Vesk/VeskConfig.cmake")
"$cmake" -S "$example" -B "$work/build" -G Ninja -DCMAKE_MAKE_PROGRAM="$ninja" \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVesk_DIR="$prefix/lib/cmake/Vesk" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  >"$work/configure.log"
"$cmake" --build "$work/build" >"$work/build.log"

# Every include folder of the compilation is in the installed tree.
while read -r dir; do
  case "$dir" in
    "$prefix"/*) ;;
    *) echo "include folder outside the installed tree: $dir"; failed=1 ;;
  esac
done < <(grep -o -e '-I *[^ "]*' -e '-isystem *[^ "]*' "$work/build/compile_commands.json" |
         sed -e 's/^-isystem *//' -e 's/^-I *//')
grep -q -e "-isystem $prefix/include" -e "-I$prefix/include" "$work/build/compile_commands.json" ||
  { echo "the installed include folder is not on the include path"; failed=1; }
# Nothing of the build's own libraries is linked.
if grep -q -e "$build/lib/" -e "$build/bin/" "$work/build/build.ninja"; then
  echo "the example links libraries of the build folder"
  failed=1
fi
# A compiler other than MinGW-w64 (the build machine's own) is refused with the reason.
if "$cmake" -S "$example" -B "$work/native" -G Ninja -DCMAKE_MAKE_PROGRAM="$ninja" \
     -DVesk_DIR="$prefix/lib/cmake/Vesk" >"$work/native.log" 2>&1; then
  echo "the package was found by a compiler other than MinGW-w64"
  failed=1
elif ! tr -s " \n" "  " <"$work/native.log" | grep -q "only a MinGW-w64 x86_64 g++ links them"; then
  echo "the package refused another compiler without its reason:"
  cat "$work/native.log"
  failed=1
fi
[ "$failed" = 0 ] || exit 1
# The example's program is named after its project.
name=$(sed -n 's/^project(\([A-Za-z0-9_]*\).*/\1/p' "$example/CMakeLists.txt")
"$run" "$emulator" "$work/build/$name.exe" "$work/build" "$expected"
