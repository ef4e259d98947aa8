#!/usr/bin/python3
"""Compares ways of compiling the library: speed of the four routines and
bit identity of their results.

Each variant compiles Torvelin/*.cpp with its own flags into a shared
library (the way libTorvelin.so is built); the "straightforward compile"
(g++ -O2 -ffp-contract=off) is linked straight into the timing binary.  All
builds are timed in one process by bench/build_comparison.cpp, repetitions
randomly interleaved, and every build's results go through
bench/result_digest.cpp: equal digests mean bit-identical results.

    bench/compare_builds.py [--work DIR] [--repetitions N] [--min-time S]
                            [--cpu N]
"""
import argparse
import json
import pathlib
import statistics
import subprocess
import sys

top = pathlib.Path(__file__).resolve().parent.parent
bench = top / "bench"
library_sources = [top / "Torvelin" / f"{name}.cpp"
                   for name in ("zheevc3", "zhetrd3", "zheevq3", "zheevh3")]

# Flags every library build keeps: no contraction into fused multiply-adds,
# no value-changing optimisation, baseline x86-64.
numerics = ["-ffp-contract=off", "-fno-fast-math"]
shared_library = ["-fPIC", "-fvisibility=hidden", "-fvisibility-inlines-hidden"]
symbolic = ["-Wl,-Bsymbolic-functions"]
straightforward = ["-O2", "-ffp-contract=off"]

# name, compile flags, link flags; timed unless the name says otherwise.
variants = [
    ("-O3 -Bsymbolic-functions (the CMake Release build)",
     ["-O3", "-DNDEBUG"] + numerics + shared_library, symbolic),
    ("-O3, calls between routines through the PLT",
     ["-O3", "-DNDEBUG"] + numerics + shared_library, []),
    ("-O3 -fno-semantic-interposition -Bsymbolic-functions",
     ["-O3", "-DNDEBUG", "-fno-semantic-interposition"] + numerics + shared_library, symbolic),
    ("-O2 -Bsymbolic-functions",
     ["-O2", "-DNDEBUG"] + numerics + shared_library, symbolic),
    ("-O2 -fno-semantic-interposition -Bsymbolic-functions",
     ["-O2", "-DNDEBUG", "-fno-semantic-interposition"] + numerics + shared_library, symbolic),
    ("-O2 -fno-semantic-interposition -fno-plt -Bsymbolic-functions",
     ["-O2", "-DNDEBUG", "-fno-semantic-interposition", "-fno-plt"] + numerics + shared_library,
     symbolic),
    ("-O2 -flto -fno-semantic-interposition -Bsymbolic-functions",
     ["-O2", "-DNDEBUG", "-flto", "-fno-semantic-interposition"] + numerics + shared_library,
     symbolic + ["-flto"]),
    ("-O0 (digest only)", ["-O0"] + numerics + shared_library, symbolic),
]

include_flags = [f"-I{top / 'Torvelin'}", f"-I{top / 'measures'}"]
# The harness looks the routines up by the names of the version script.
harness_flags = ["-O2", f'-DTORVELIN_VERSION_SCRIPT="{top / "Torvelin" / "exported_symbols.map"}"']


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


def machine_code(library):
    """The disassembly of the routines without addresses, to tell which
    variants produce the same instructions."""
    text = run(["objdump", "-d", "--no-show-raw-insn", library],
               capture_output=True, text=True).stdout
    start = text.find("<_Z7zhe")
    return "\n".join(line.split(":", 1)[-1] for line in text[start:].splitlines())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--work", default="/tmp/torvelin-compare-builds", type=pathlib.Path)
    parser.add_argument("--repetitions", default=30, type=int)
    parser.add_argument("--min-time", default=0.05, type=float)
    parser.add_argument("--cpu", type=int, help="pin the timing to this CPU")
    arguments = parser.parse_args()
    work = arguments.work

    inputs = compile_objects([top / "measures" / f"{name}.cpp" for name in
                              ("random_matrices", "input_distributions", "zheevh3_fallback",
                                           "exported_symbols")],
                             harness_flags, work / "harness")
    harness = compile_objects([bench / "build_comparison.cpp", bench / "result_digest.cpp"],
                              harness_flags, work / "harness")
    comparison_object, digest_object = harness
    linked = compile_objects(library_sources, straightforward, work / "straightforward")
    comparison = work / "build_comparison"
    run(["g++", "-o", comparison, comparison_object] + inputs + linked
        + ["-lbenchmark", "-lpthread", "-ldl"])
    digest = work / "digest-straightforward"
    run(["g++", "-o", digest, digest_object] + inputs + linked)
    rows = [("straightforward g++ -O2 -ffp-contract=off, linked in",
             run([digest], capture_output=True, text=True).stdout.strip(), "linked", "")]

    libraries = []
    codes = {}
    for index, (name, compile_flags, link_flags) in enumerate(variants):
        directory = work / f"variant{index}"
        objects = compile_objects(library_sources, compile_flags, directory)
        library = directory / "libTorvelin.so"
        run(["g++", "-shared", "-o", library, "-Wl,--no-undefined"] + objects
            + compile_flags + link_flags + ["-lm"])
        digest = directory / "digest"
        run(["g++", "-o", digest, digest_object] + inputs
            + [library, f"-Wl,-rpath,{directory}"])
        value = run([digest], capture_output=True, text=True).stdout.strip()
        code = machine_code(library)
        same = codes.setdefault(code, name)
        label = ""
        if "digest only" not in name:
            label = f"shared{len(libraries)}"
            libraries.append(library)
        rows.append((name, value, label, "" if same == name else f"same code as: {same}"))
        print(f"{name}: digest {value}", file=sys.stderr)

    pinning = ["taskset", "-c", str(arguments.cpu)] if arguments.cpu is not None else []
    output = run(pinning + [comparison, "--benchmark_enable_random_interleaving=true",
                            f"--benchmark_repetitions={arguments.repetitions}",
                            f"--benchmark_min_time={arguments.min_time}",
                            "--benchmark_format=json"] + libraries,
                 capture_output=True, text=True).stdout
    samples = {}
    for entry in json.loads(output)["benchmarks"]:
        if entry.get("run_type") != "iteration":
            continue
        distribution, label, routine = entry["run_name"].split("/")
        samples.setdefault((label, f"{distribution}/{routine}"), []).append(entry["ns_per_matrix"])
    columns = sorted({column for _, column in samples})

    print(f"ns per matrix: median (lowest) of {arguments.repetitions} interleaved repetitions\n")
    print("| build | digest | " + " | ".join(columns) + " | note |")
    print("|---|---|" + "---:|" * len(columns) + "---|")
    for name, value, label, note in rows:
        cells = []
        for column in columns:
            values = samples.get((label, column))
            cells.append(f"{statistics.median(values):.1f} ({min(values):.1f})" if values else "-")
        print(f"| {name} | `{value}` | " + " | ".join(cells) + f" | {note} |")
    digests = {value for _, value, _, _ in rows}
    print("\nall digests equal" if len(digests) == 1 else "\nDIGESTS DIFFER")
    return 0 if len(digests) == 1 else 1


if __name__ == "__main__":
    sys.exit(main())
