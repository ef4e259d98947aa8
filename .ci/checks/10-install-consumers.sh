#!/usr/bin/env bash
# Installs into a temporary prefix, checks the installed tree, moves it
# elsewhere, and builds and runs examples/consumer against the moved tree
# twice: with find_package(Torvelin) and with pkg-config.  The C program
# (consumer_c.c, on the C interface of libTorvelinSolve) is built both ways,
# the Fortran program (consumer_fortran.f90, with the installed torvelin.f90)
# with gfortran through the Makefile; both must print the known spectrum.
# The consumers and the installed tool must load with nothing but the
# installed tree and the system libraries: no build tree, no ROOT, no
# LD_LIBRARY_PATH.  Builds in build-harden/ (--build-dir DIR for another).
set -euo pipefail
. "$(dirname "$0")/../../scripts/lib/common.sh"
build=$top/build-harden
parse_options "$@"
jobs=$check_jobs
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "install check: $*" >&2
  exit 1
}

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DTORVELIN_BUILD_TESTS=ON -DTORVELIN_BUILD_TOOLS=ON >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
cmake --install "$build" --prefix "$work/installed" >/dev/null

version=$(head -n 1 "$top/VERSION")
major=${version%%.*}

# The installed tree, then moved: nothing may remember where it was.
mv "$work/installed" "$work/prefix"
prefix=$work/prefix
cd "$prefix"
for file in include/zheevc3.h include/zhetrd3.h include/zheevq3.h include/zheevh3.h \
            include/torvelin_solve.h include/torvelin_solve_c.h include/torvelin.f90 \
            lib/pkgconfig/torvelin-solve.pc \
            bin/torvelin lib/libTorvelin.so.$version \
            lib/cmake/Torvelin/TorvelinConfig.cmake \
            lib/cmake/Torvelin/TorvelinConfigVersion.cmake \
            lib/cmake/Torvelin/TorvelinTargets.cmake lib/pkgconfig/torvelin.pc; do
  [ -f "$file" ] || fail "$file is not installed"
done
# The README's list of what is installed names the library files as they
# are: every lib/ file it names exists, and every library file installed
# (the versioned ones, their SONAME links) is named there.
readme_libraries=$(sed -n '/^Under the prefix/,/^- `bin\/torvelin`/p' "$top/README.md" \
  | grep -o 'lib[A-Za-z_]*\.so[.0-9]*' | sort -u)
for name in $readme_libraries; do
  [ -e "lib/$name" ] || fail "README.md names lib/$name, which is not installed"
done
for installed in lib/lib*.so.*; do
  grep -qx "${installed#lib/}" <<<"$readme_libraries" \
    || fail "README.md's list of installed files does not name $installed"
done
# The public headers lie flat in include/, whichever folder of the tree they
# come from (solve/, solve/bindings/); the layer's internal headers are not
# installed.
for header in torvelin_methods.h torvelin_solve_export.h; do
  [ -f "include/$header" ] || fail "include/$header is not installed"
done
if find include -mindepth 1 -type d | grep .; then
  fail "include/ holds the folders above; the headers are installed flat"
fi
for internal in matrix_scaling.h shifted_matrix.h accurate_routes.h eigenpair_certificate.h; do
  [ ! -e "include/$internal" ] || fail "the internal header $internal is installed"
done
[ "$(readlink lib/libTorvelin.so)" = "libTorvelin.so.$major" ] || fail "libTorvelin.so does not link to libTorvelin.so.$major"
[ "$(readlink lib/libTorvelin.so.$major)" = "libTorvelin.so.$version" ] || fail "libTorvelin.so.$major does not link to libTorvelin.so.$version"
readelf -d lib/libTorvelin.so.$version | grep -q "SONAME.*\[libTorvelin.so.$major\]" || fail "SONAME is not libTorvelin.so.$major"
for binary in lib/*.so.*.* bin/torvelin; do
  runpath=$(readelf -d "$binary" | sed -n 's/.*R\(UN\)\?PATH.*\[\(.*\)\]/\2/p')
  case "$runpath" in
    '' | '$ORIGIN' | '$ORIGIN/../lib') ;;
    *) fail "$binary has the run path $runpath" ;;
  esac
done
if grep -rl -e "$top" -e "$work" lib/cmake lib/pkgconfig; then
  fail "the files above hold absolute paths of the build or of the install"
fi

export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
[ "$(pkg-config --modversion torvelin)" = "$version" ] || fail "pkg-config gives another version"
if pkg-config --cflags --libs torvelin | grep -q -- '-W'; then
  fail "torvelin.pc imposes warning flags: $(pkg-config --cflags --libs torvelin)"
fi

# Runs a program with an empty environment and checks what it loaded.
run_alone() {
  local program=$1
  shift
  env -i PATH=/usr/bin:/bin "$program" "$@"
  local libraries
  libraries=$(env -i PATH=/usr/bin:/bin ldd "$program")
  if grep -q "not found" <<<"$libraries"; then
    fail "$program misses libraries: $libraries"
  fi
  if grep -F -e "$top" <<<"$libraries"; then
    fail "$program loads libraries from the build tree"
  fi
  if grep -E '\blib(Core|Cling|RIO|Thread|Imt|MathCore)\.so' <<<"$libraries"; then
    fail "$program loads a library of ROOT"
  fi
  local loaded
  loaded=$(awk -v name="libTorvelin.so.$major" '$1 == name { print $3 }' <<<"$libraries")
  [ -n "$loaded" ] && [ "$(realpath "$loaded")" = "$(realpath "$prefix/lib/libTorvelin.so.$major")" ] \
    || fail "$program does not load the installed libTorvelin.so"
  loaded=$(awk '$1 ~ /^libTorvelinSolve\.so/ { print $3 }' <<<"$libraries")
  if [ -n "$loaded" ] && [ "$(dirname "$(realpath "$loaded")")" != "$(realpath "$prefix/lib")" ]; then
    fail "$program does not load the installed libTorvelinSolve.so"
  fi
}

# The C and Fortran consumers solve [[2, -i, 1], [i, 2, i], [1, -i, 2]]:
# eigenvalues 1, 1, 4, and a NaN matrix in a batch of two.
spectrum_output="eigh: 1.000000000000 1.000000000000 4.000000000000
eigvalsh: 1.000000000000 1.000000000000 4.000000000000
batch: 2 matrices, 1 failure (non-finite-input)"
run_with_spectrum() {
  local output
  output=$(run_alone "$1")
  echo "$output"
  [ "$output" = "$spectrum_output" ] || fail "$1 printed something else than the known spectrum"
}

cmake -S "$top/examples/consumer" -B "$work/find-package" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/find-package" >/dev/null
echo "find_package consumer:"
run_alone "$work/find-package/consumer"
echo "find_package C consumer:"
run_with_spectrum "$work/find-package/consumer_c"
echo "find_package C++ consumer of the solver layer:"
run_with_spectrum "$work/find-package/consumer_solve"

mkdir "$work/pkg-config"
cp "$top/examples/consumer/Makefile" "$top/examples/consumer/consumer.cpp" \
   "$top/examples/consumer/consumer_c.c" "$top/examples/consumer/consumer_fortran.f90" \
   "$top/examples/consumer/consumer_solve.cpp" \
   "$work/pkg-config/"
make -s -C "$work/pkg-config" >/dev/null
echo "pkg-config consumer:"
run_alone "$work/pkg-config/consumer"
echo "pkg-config C consumer:"
run_with_spectrum "$work/pkg-config/consumer_c"
echo "pkg-config C++ consumer of the solver layer:"
run_with_spectrum "$work/pkg-config/consumer_solve"
command -v gfortran >/dev/null || fail "gfortran is missing (scripts/dependencies.txt lists it)"
make -s -C "$work/pkg-config" consumer_fortran >/dev/null
echo "Fortran consumer:"
run_with_spectrum "$work/pkg-config/consumer_fortran"

echo "installed tool:"
run_alone "$prefix/bin/torvelin" --version
