#!/usr/bin/env bash
# The whole test suite (core, registration, tool) built with
# AddressSanitizer and UndefinedBehaviorSanitizer in build-asan, and the
# concurrency tests built with ThreadSanitizer in build-tsan.  The sanitizer
# flags go to every target through CMAKE_CXX_FLAGS; each target keeps its
# own flags, the library its numerics flags.  Any report fails the check.
# Not built under sanitizers: the allocation-counting tests, which
# interpose malloc themselves.
set -euo pipefail
. "$(dirname "$0")/../../scripts/lib/common.sh"
jobs=$check_jobs

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

echo "address and undefined-behaviour sanitizers:"
# The C and Fortran tests of the C interface link the instrumented library:
# they get the same flags, so that the sanitizer runtime comes first.
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g"
cmake -S "$top" -B "$top/build-asan" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS="$sanitize" -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_Fortran_FLAGS="$sanitize" \
  -DTORVELIN_BUILD_TESTS=ON -DTORVELIN_BUILD_TOOLS=ON \
  -DTORVELIN_BUILD_BENCHMARKS=OFF -DTORVELIN_BUILD_PYTHON=OFF >/dev/null
cmake --build "$top/build-asan" -j "$jobs" >/dev/null
ctest --test-dir "$top/build-asan" --output-on-failure -j "$jobs"

echo "thread sanitizer:"
cmake -S "$top" -B "$top/build-tsan" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -g" \
  -DTORVELIN_BUILD_TESTS=ON -DTORVELIN_BUILD_TOOLS=OFF \
  -DTORVELIN_BUILD_BENCHMARKS=OFF -DTORVELIN_BUILD_PYTHON=OFF >/dev/null
cmake --build "$top/build-tsan" -j "$jobs" --target torvelin_core_tests >/dev/null
"$top/build-tsan/tests/core/torvelin_core_tests" --gtest_filter='Concurrency.*' --gtest_brief=1
