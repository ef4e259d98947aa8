#!/usr/bin/env bash
# scripts/main, scripts/test and .ci/run build (and test) with as many jobs
# as CMAKE_BUILD_PARALLEL_LEVEL says when it is set, every CPU otherwise; a
# malformed value stops them with status 2 before anything is built.
#
#   build_jobs_test.sh TOP
#
# Runs copies of the scripts in a scratch tree whose install-dependencies
# does nothing, with cmake and ctest replaced by stand-ins that record
# their arguments.
set -euo pipefail
top=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

mkdir -p "$scratch/tree/scripts/lib" "$scratch/tree/.ci/checks" "$scratch/bin"
cp "$top/scripts/main" "$top/scripts/test" "$scratch/tree/scripts/"
cp "$top/scripts/lib/common.sh" "$scratch/tree/scripts/lib/"
cp "$top/.ci/run" "$scratch/tree/.ci/"
printf '#!/usr/bin/env bash\n' >"$scratch/tree/scripts/install-dependencies"
# A check as .ci/checks has them: its builds take check_jobs.
cat >"$scratch/tree/.ci/checks/10-jobs.sh" <<'CHECK'
. "$(dirname "$0")/../../scripts/lib/common.sh"
echo "check -j $check_jobs" >>"$TORVELIN_COMMAND_LOG"
CHECK
for tool in cmake ctest; do
  printf '#!/usr/bin/env bash\necho "%s $*" >>"$TORVELIN_COMMAND_LOG"\n' "$tool" \
    >"$scratch/bin/$tool"
done
# scripts/main runs the tool it built on the example matrices.
mkdir -p "$scratch/tree/build/tools/torvelin"
printf '#!/usr/bin/env bash\n' >"$scratch/tree/build/tools/torvelin/torvelin"
chmod +x "$scratch/tree/scripts/"* "$scratch/bin/"* \
  "$scratch/tree/build/tools/torvelin/torvelin"

failures=0
log=$scratch/commands
# expect SCRIPT LEVEL JOBS CHECK_JOBS: with CMAKE_BUILD_PARALLEL_LEVEL=LEVEL
# (empty: unset), every build and test command of SCRIPT has -j JOBS, and
# the checks CHECK_JOBS.
expect() {
  local script=$1 level=$2 jobs=$3 check_jobs=$4
  : >"$log"
  local setting=(-u CMAKE_BUILD_PARALLEL_LEVEL)
  [ -n "$level" ] && setting=("CMAKE_BUILD_PARALLEL_LEVEL=$level")
  if ! env -u CTEST_PARALLEL_LEVEL "${setting[@]}" PATH="$scratch/bin:$PATH" \
      TORVELIN_COMMAND_LOG="$log" "$scratch/tree/$script" >/dev/null 2>&1; then
    echo "FAIL $script with level '${level}': exited non-zero"
    failures=$((failures + 1))
    return
  fi
  local parallel
  parallel=$(grep -E '^(cmake --build|ctest|check)' "$log" || true)
  if [ -z "$parallel" ]; then
    echo "FAIL $script: no build command run"
    failures=$((failures + 1))
  fi
  while read -r line; do
    [ -n "$line" ] || continue
    local want=$jobs
    [[ "$line" == check* ]] && want=$check_jobs
    if ! [[ " $line " == *" -j $want "* ]]; then
      echo "FAIL $script with level '${level}': '$line' does not have -j $want"
      failures=$((failures + 1))
    fi
  done <<<"$parallel"
}

cpus=$(nproc)
for script in scripts/main scripts/test .ci/run; do
  expect "$script" "" "$cpus" $(( cpus < 4 ? cpus : 4 ))
  expect "$script" 3 3 3
  expect "$script" 1 1 1
  expect "$script" 9 9 4
done

# A value that is no positive integer: status 2, nothing built.
for value in 0 x 2x -3; do
  : >"$log"
  status=0
  CMAKE_BUILD_PARALLEL_LEVEL=$value PATH="$scratch/bin:$PATH" \
    TORVELIN_COMMAND_LOG="$log" "$scratch/tree/scripts/test" >/dev/null 2>"$scratch/err" \
    || status=$?
  if [ "$status" -ne 2 ] || [ -s "$log" ] \
      || ! grep -q "CMAKE_BUILD_PARALLEL_LEVEL must be a positive integer" "$scratch/err"; then
    echo "FAIL CMAKE_BUILD_PARALLEL_LEVEL=$value: status $status, commands: $(cat "$log")"
    failures=$((failures + 1))
  fi
done

[ "$failures" -eq 0 ] && echo "build jobs: all cases passed"
exit $(( failures > 0 ))
