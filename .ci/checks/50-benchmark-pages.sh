#!/usr/bin/env bash
# The benchmark and accuracy pages' whole tool chain on tiny sizes, written
# to a scratch directory (docs/ is left alone): benchmark binary -> JSON ->
# performance page with the Python timings appended; accuracy tool -> CSV ->
# accuracy page and plots, with the evolution operator's section.  Then the
# library compiled in several ways (-O2, -O3, PLT, -fno-semantic-interposition,
# -flto, -O0) must give bit-identical results (bench/compare_builds.py, with
# very short timings).
# It reuses build/, which scripts/test has built before it in .ci/run
# (--build-dir DIR for another), configures it with the benchmarks on and
# builds the targets it runs.
set -euo pipefail
. "$(dirname "$0")/../../scripts/lib/common.sh"
parse_options "$@"
jobs=$check_jobs
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTORVELIN_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j "$jobs" --target torvelin_benchmarks torvelin_c_interface_benchmarks \
  torvelin_accuracy torvelin_layer_defaults torvelin_evolution_accuracy >/dev/null

mkdir "$scratch/docs"
printf '## Python module\n\nverbatim marker 7f3a\n' > "$scratch/docs/performance-python.md"
printf '## Vector lanes\n\nverbatim marker 5c1e\n' > "$scratch/docs/performance-lanes.md"
"$build/bench/torvelin_benchmarks" --benchmark_min_time=0.001 --benchmark_repetitions=2 \
  --benchmark_enable_random_interleaving=true \
  --benchmark_out="$scratch/bench.json" --benchmark_out_format=json >/dev/null
"$build/bench/torvelin_c_interface_benchmarks" --benchmark_min_time=0.001 \
  --benchmark_repetitions=2 --benchmark_out="$scratch/c-interface.json" \
  --benchmark_out_format=json >/dev/null
/usr/bin/python3 "$top/bench/make_performance_page.py" "$scratch/bench.json" \
  --docs "$scratch/docs" --command "ci" --c-interface "$scratch/c-interface.json"
grep -q "verbatim marker 7f3a" "$scratch/docs/performance.md"
grep -q "verbatim marker 5c1e" "$scratch/docs/performance.md"
grep -q "| \*\*zheevh3\*\* |" "$scratch/docs/performance.md"
grep -q "| \`eigvalsh_batch\` | 10000 |" "$scratch/docs/performance.md"
grep -q "| uniform entries in \[−1, 1\] | [0-9.]*× |" "$scratch/docs/performance.md"
test -s "$scratch/docs/performance.png"

"$build/accuracy/torvelin_accuracy" --matrices 40 --threads "$jobs" --output "$scratch/accuracy.csv"
"$build/accuracy/torvelin_layer_defaults" --matrices 20 > "$scratch/layer-defaults.md"
"$build/accuracy/torvelin_evolution_accuracy" --matrices 4 --threads "$jobs" --energies 5 \
  > "$scratch/evolution.md"
/usr/bin/python3 "$top/accuracy/make_report.py" "$scratch/accuracy.csv" \
  --docs "$scratch/docs" --command "ci" \
  --layer-defaults "$scratch/layer-defaults.md" --layer-command "ci" \
  --evolution "$scratch/evolution.md" --evolution-command "ci"
for distribution in uniform near-degenerate fallback; do
  test -s "$scratch/docs/accuracy-$distribution.png"
done
grep -q "| zheevq3 | vectors |" "$scratch/docs/accuracy.md"
grep -q "| close pair | 20 |" "$scratch/docs/accuracy.md"
grep -q "^## The evolution operator" "$scratch/docs/accuracy.md"
grep -q "| tiny, long times | .* | 4 | 0 |" "$scratch/docs/accuracy.md"

/usr/bin/python3 "$top/bench/compare_builds.py" --build-dir "$build" --work "$scratch/builds" \
  --repetitions 1 --min-time 0.001
