#!/usr/bin/python3
"""Compares ways of compiling the library: speed of the four routines and
bit identity of their results.

Each variant compiles Torvelin/*.cpp with its own flags, either into a
shared library (the way libTorvelin.so is built) or straight into the
benchmark binary (the "straightforward compile").  For every variant the
script links the benchmark and the result digest against that build, runs
the routines' benchmarks and prints the digest, which must be the same for
all variants.  The variants are timed in turn, round after round, so that a
change in the machine's load affects all of them alike; each figure is the
lowest over the rounds of the median of repetitions, in ns per matrix.

    bench/compare_builds.py [--work DIR] [--rounds N] [--repetitions N]
                            [--min-time S] [--cpu N]
"""
import argparse
import json
import pathlib
import subprocess
import sys

top = pathlib.Path(__file__).resolve().parent.parent
library_sources = [top / "Torvelin" / f"{name}.cpp"
                   for name in ("zheevc3", "zhetrd3", "zheevq3", "zheevh3")]
bench = top / "bench"
harness_sources = [bench / "solver_benchmarks.cpp", bench / "hermitian_inputs.cpp",
                   bench / "lapack_peers.cpp", bench / "eigen_peers.cpp",
                   bench / "gsl_peers.cpp"]
digest_sources = [bench / "result_digest.cpp", bench / "hermitian_inputs.cpp"]

# Flags every library build keeps: no contraction into fused multiply-adds,
# no value-changing optimisation, baseline x86-64.
numerics = ["-ffp-contract=off", "-fno-fast-math"]
shared_library = ["-fPIC", "-fvisibility=hidden", "-fvisibility-inlines-hidden"]
symbolic = ["-Wl,-Bsymbolic-functions"]

# name, compile flags, link flags, shared?
variants = [
    ("straightforward -O2, linked into the binary", ["-O2"] + numerics, [], False),
    ("shared -O3, -Bsymbolic-functions (CMake Release)", ["-O3", "-DNDEBUG"] + numerics + shared_library, symbolic, True),
    ("shared -O3, no -Bsymbolic-functions (PLT)", ["-O3", "-DNDEBUG"] + numerics + shared_library, [], True),
    ("shared -O2, -Bsymbolic-functions", ["-O2", "-DNDEBUG"] + numerics + shared_library, symbolic, True),
    ("shared -O2, -fno-semantic-interposition", ["-O2", "-DNDEBUG", "-fno-semantic-interposition"] + numerics + shared_library, symbolic, True),
    ("shared -O3, -fno-semantic-interposition", ["-O3", "-DNDEBUG", "-fno-semantic-interposition"] + numerics + shared_library, symbolic, True),
    ("shared -O2, -fno-semantic-interposition -fno-plt", ["-O2", "-DNDEBUG", "-fno-semantic-interposition", "-fno-plt"] + numerics + shared_library, symbolic, True),
    ("shared -O2, -fno-semantic-interposition -flto", ["-O2", "-DNDEBUG", "-fno-semantic-interposition", "-flto"] + numerics + shared_library, symbolic + ["-flto"], True),
    ("shared -O0 (digest only: every operation as written)", ["-O0"] + numerics + shared_library, symbolic, True),
]

include_flags = [f"-I{top / 'Torvelin'}", f"-I{bench}", "-I/usr/include/eigen3"]
peer_libraries = ["-lbenchmark", "-lpthread", "-lgsl", "-lgslcblas", "-llapack", "-lblas"]


def run(command, **kwargs):
    return subprocess.run([str(part) for part in command], check=True, **kwargs)


def compile_objects(sources, flags, directory):
    directory.mkdir(parents=True, exist_ok=True)
    objects = []
    for source in sources:
        target = directory / (source.stem + ".o")
        run(["g++", "-std=c++17", "-c", source, "-o", target] + flags + include_flags)
        objects.append(target)
    return objects


def median_times(binary, repetitions, min_time, cpu):
    pinning = ["taskset", "-c", str(cpu)] if cpu is not None else []
    output = run(pinning + [binary, "--benchmark_filter=^(uniform|fallback)/zhe",
                  f"--benchmark_repetitions={repetitions}",
                  "--benchmark_report_aggregates_only=true",
                  f"--benchmark_min_time={min_time}", "--benchmark_format=json"],
                 capture_output=True, text=True).stdout
    times = {}
    for entry in json.loads(output)["benchmarks"]:
        if entry.get("aggregate_name") == "median":
            times[entry["run_name"]] = entry["ns_per_matrix"]
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--work", default="/tmp/torvelin-compare-builds", type=pathlib.Path)
    parser.add_argument("--rounds", default=3, type=int)
    parser.add_argument("--repetitions", default=5, type=int)
    parser.add_argument("--min-time", default=0.1, type=float)
    parser.add_argument("--cpu", type=int, help="pin the benchmarks to this CPU")
    arguments = parser.parse_args()
    work = arguments.work
    harness = compile_objects(harness_sources, ["-O2"], work / "harness")
    digest_objects = compile_objects(digest_sources, ["-O2"], work / "digest")

    builds = []
    for index, (name, compile_flags, link_flags, shared) in enumerate(variants):
        directory = work / f"variant{index}"
        objects = compile_objects(library_sources, compile_flags, directory)
        if shared:
            library = directory / "libTorvelin.so"
            run(["g++", "-shared", "-o", library, "-Wl,--no-undefined"] + objects
                + compile_flags + link_flags + ["-lm"])
            library_link = [f"-L{directory}", "-lTorvelin", f"-Wl,-rpath,{directory}"]
        else:
            library_link = objects
        benchmark = directory / "benchmarks"
        digest = directory / "digest"
        run(["g++", "-o", benchmark] + harness + library_link + peer_libraries)
        run(["g++", "-o", digest] + digest_objects + library_link)
        value = run([digest], capture_output=True, text=True).stdout.strip()
        print(f"{name}: digest {value}", file=sys.stderr)
        timed = "-O0" not in compile_flags
        builds.append((name, value, benchmark if timed else None, {}))

    for round_number in range(arguments.rounds):
        print(f"timing round {round_number + 1} of {arguments.rounds}", file=sys.stderr)
        for _, _, benchmark, times in builds:
            if benchmark is None:
                continue
            for run_name, nanoseconds in median_times(
                    benchmark, arguments.repetitions, arguments.min_time, arguments.cpu).items():
                times[run_name] = min(nanoseconds, times.get(run_name, float("inf")))
    results = [(name, value, times) for name, value, _, times in builds]

    columns = sorted({run_name for _, _, times in results for run_name in times})
    print("| build | digest | " + " | ".join(columns) + " |")
    print("|---|---|" + "---:|" * len(columns))
    for name, value, times in results:
        cells = [f"{times[column]:.1f}" if column in times else "-" for column in columns]
        print(f"| {name} | `{value}` | " + " | ".join(cells) + " |")
    digests = {value for _, value, _ in results}
    print("\nall digests equal" if len(digests) == 1 else "\nDIGESTS DIFFER")
    return 0 if len(digests) == 1 else 1


if __name__ == "__main__":
    sys.exit(main())
