#!/usr/bin/env bash
# The library's test binary, torvelin_core_tests (Release build in
# build-harden, the one that is installed), under valgrind's memcheck: any
# invalid access, use of an uninitialised value or leak fails the check.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$top/build-harden
jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DTORVELIN_BUILD_TESTS=ON -DTORVELIN_BUILD_TOOLS=ON >/dev/null
cmake --build "$build" -j "$jobs" --target torvelin_core_tests >/dev/null

valgrind --tool=memcheck --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect \
  --track-origins=yes --quiet \
  "$build/tests/core/torvelin_core_tests" --gtest_brief=1
