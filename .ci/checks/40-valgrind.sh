#!/usr/bin/env bash
# The library's test binary, torvelin_core_tests, built in Release in its
# own directory (default build-valgrind/, --build-dir DIR for another),
# under valgrind's memcheck: an invalid access, a use of an uninitialised
# value or a leak fails the check.
# Valgrind computes long double in double precision, so a test whose error
# measure needs long double's exponent range (entries near 1e308) cannot
# pass under it and is left out.
set -euo pipefail
. "$(dirname "$0")/../../scripts/lib/common.sh"
build=$top/build-valgrind
parse_options "$@"
jobs=$check_jobs

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DTORVELIN_BUILD_TESTS=ON -DTORVELIN_BUILD_TOOLS=ON >/dev/null
cmake --build "$build" -j "$jobs" --target torvelin_core_tests >/dev/null

needs_long_double_range='QlEigenDecomposition.SixTimesTenToThe307ConvergesInOneStep'
valgrind --tool=memcheck --error-exitcode=1 --leak-check=full \
  --errors-for-leak-kinds=definite,indirect --quiet \
  "$build/tests/core/torvelin_core_tests" --gtest_brief=1 --gtest_filter="-$needs_long_double_range"
