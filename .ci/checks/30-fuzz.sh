#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz, replays the
# committed seed corpus and the inputs of past failures, then fuzzes each
# target for FUZZ_SECONDS (default 60) from a copy of its corpus.  A failing
# input is kept in build-fuzz/findings/<target>/: add it to
# fuzz/regressions/<target>/ together with the fix, so it is replayed from
# then on.  --build-dir DIR builds elsewhere (default build-fuzz/).
set -euo pipefail
. "$(dirname "$0")/../../scripts/lib/common.sh"
build=$top/build-fuzz
parse_options "$@"
jobs=$check_jobs
seconds=${FUZZ_SECONDS:-60}

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++-14 \
  -DTORVELIN_BUILD_FUZZERS=ON -DTORVELIN_BUILD_TOOLS=ON -DTORVELIN_BUILD_TESTS=OFF \
  -DTORVELIN_BUILD_BENCHMARKS=OFF -DTORVELIN_BUILD_PYTHON=OFF >/dev/null

# Longest input per target: one matrix; text with a token over the limit.
declare -A longest_input=([routines_fuzzer]=160 [matrix_reader_fuzzer]=4200)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in routines_fuzzer matrix_reader_fuzzer; do
  cmake --build "$build" -j "$jobs" --target "$target" >/dev/null
  fuzzer=$build/fuzz/$target
  findings=$build/findings/$target
  mkdir -p "$findings" "$work/$target"

  shopt -s nullglob
  replayed=("$top/fuzz/corpus/$target"/* "$top/fuzz/regressions/$target"/*)
  shopt -u nullglob
  echo "$target: replaying ${#replayed[@]} inputs of the corpus and the regressions"
  if ! "$fuzzer" "${replayed[@]}" >"$work/$target.replay.log" 2>&1; then
    grep -v '^INFO' "$work/$target.replay.log" | tail -n 40
    echo "$target fails on a committed input" >&2
    exit 1
  fi

  echo "$target: fuzzing for $seconds s"
  cp "$top/fuzz/corpus/$target"/* "$work/$target/"
  if ! "$fuzzer" -max_total_time="$seconds" -max_len="${longest_input[$target]}" \
       -artifact_prefix="$findings/" -print_final_stats=1 "$work/$target" \
       >"$work/$target.log" 2>&1; then
    grep -v -E '^#[0-9]+' "$work/$target.log" | tail -n 40
    echo "$target failed; the input is in $findings" >&2
    exit 1
  fi
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$work/$target.log"
  coverage=$(grep -E '^#[0-9]+.*cov:' "$work/$target.log" | tail -n 1 | grep -o 'cov: [0-9]*')
  echo "$target: ${coverage#cov: } edges covered, corpus grew from $(ls "$top/fuzz/corpus/$target" | wc -l) to $(ls "$work/$target" | wc -l) inputs"
done
