#!/usr/bin/python3
"""Compares ways of compiling the library: speed of the four routines and
bit identity of their results.

Each variant compiles the library's sources into a shared library the way
the build does: the sources, the compile commands and the link options are
read from a configured build directory (compile_commands.json and
bench/library_build.json, which CMake writes with the benchmarks on), and
each variant changes them as its name says.  The "straightforward compile"
(-O2 -ffp-contract=off) is linked straight into the timing binary.  All
builds are timed in one process by bench/build_comparison.cpp, repetitions
randomly interleaved, and every build's results go through
bench/result_digest.cpp: equal digests mean bit-identical results.

    bench/compare_builds.py [--build-dir DIR] [--work DIR] [--repetitions N]
                            [--min-time S] [--cpu N]
"""
import argparse
import json
import pathlib
import re
import shlex
import statistics
import subprocess
import sys

top = pathlib.Path(__file__).resolve().parent.parent
bench = top / "bench"

straightforward = ["-O2", "-ffp-contract=off"]


def run(command, **kwargs):
    return subprocess.run([str(part) for part in command], check=True, **kwargs)


class LibraryBuild:
    """The library's sources, compiler, compile flags and link options as
    the build directory has them, and what the harness needs from it."""

    def __init__(self, build_dir):
        setup_file = build_dir / "bench" / "library_build.json"
        commands_file = build_dir / "compile_commands.json"
        for needed in (setup_file, commands_file):
            if not needed.is_file():
                sys.exit(f"compare_builds.py: no {needed}: configure {build_dir} with "
                         "-DTORVELIN_BUILD_BENCHMARKS=ON first")
        setup = json.loads(setup_file.read_text())
        entries = [entry for entry in json.loads(commands_file.read_text())
                   if "/Torvelin.dir/" in entry.get("output", entry.get("command", ""))]
        self.sources = []
        flag_sets = set()
        for entry in entries:
            words = entry.get("arguments") or shlex.split(entry["command"])
            self.compiler = words[0]
            flags = []
            skip = False
            for word in words[1:]:
                if skip:
                    skip = False
                elif word == "-o":
                    skip = True
                elif word != "-c" and word != entry["file"]:
                    flags.append(word)
            flag_sets.add(tuple(flags))
            self.sources.append(pathlib.Path(entry["file"]))
        if not self.sources or len(flag_sets) != 1:
            sys.exit(f"compare_builds.py: {commands_file} has no single compile command "
                     "for the library's sources")
        self.compile_flags = list(flag_sets.pop())
        self.link_options = setup["library_link_options"]
        self.version_script = setup["version_script"]
        self.harness_includes = [f"-I{path}" for path in setup["harness_include_directories"] if path]
        self.harness_libraries = setup["harness_libraries"]


def with_optimisation(flags, level):
    return [level if re.fullmatch(r"-O.*", flag) else flag for flag in flags]


def variants(build):
    """name, compile flags, link flags; timed unless the name says otherwise."""
    own, link = build.compile_flags, build.link_options
    level = next((flag for flag in own if re.fullmatch(r"-O.*", flag)), "no -O")
    through_plt = [option for option in link if option != "-Wl,-Bsymbolic-functions"]
    o2 = with_optimisation(own, "-O2")
    interposition = ["-fno-semantic-interposition"]
    return [
        (f"the build's flags ({level}, -Bsymbolic-functions)", own, link),
        (f"the build's flags ({level}), calls between routines through the PLT", own, through_plt),
        (f"the build's flags ({level}) -fno-semantic-interposition", own + interposition, link),
        ("the build's flags at -O2", o2, link),
        ("the build's flags at -O2 -fno-semantic-interposition", o2 + interposition, link),
        ("the build's flags at -O2 -fno-semantic-interposition -fno-plt",
         o2 + interposition + ["-fno-plt"], link),
        ("the build's flags at -O2 -flto -fno-semantic-interposition",
         o2 + ["-flto"] + interposition, link + ["-flto"]),
        ("the build's flags at -O0 (digest only)", with_optimisation(own, "-O0"), link),
    ]


def compile_objects(compiler, sources, flags, directory):
    directory.mkdir(parents=True, exist_ok=True)
    objects = []
    for source in sources:
        target = directory / (source.stem + ".o")
        run([compiler, "-c", source, "-o", target] + flags)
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
    parser.add_argument("--build-dir", default=top / "build", type=pathlib.Path,
                        help="configured build directory to take the library's build from "
                             "(default build/)")
    parser.add_argument("--work", default="/tmp/torvelin-compare-builds", type=pathlib.Path)
    parser.add_argument("--repetitions", default=30, type=int)
    parser.add_argument("--min-time", default=0.05, type=float)
    parser.add_argument("--cpu", type=int, help="pin the timing to this CPU")
    arguments = parser.parse_args()
    work = arguments.work
    build_dir = arguments.build_dir.resolve()

    build = LibraryBuild(build_dir)
    run(["cmake", "--build", build_dir, "--target", "torvelin_measures",
         "torvelin_exported_symbols"], stdout=subprocess.DEVNULL)
    harness_flags = (["-std=c++17", "-O2", f'-DTORVELIN_VERSION_SCRIPT="{build.version_script}"']
                     + [f"-I{bench}"] + build.harness_includes)
    comparison_object, digest_object = compile_objects(
        build.compiler, [bench / "build_comparison.cpp", bench / "result_digest.cpp"],
        harness_flags, work / "harness")
    inputs = build.harness_libraries
    linked = compile_objects(build.compiler, build.sources,
                             ["-std=c++17"] + straightforward + build.harness_includes,
                             work / "straightforward")
    comparison = work / "build_comparison"
    run([build.compiler, "-o", comparison, comparison_object] + inputs + linked
        + ["-lbenchmark", "-lpthread", "-ldl"])
    digest = work / "digest-straightforward"
    run([build.compiler, "-o", digest, digest_object] + inputs + linked)
    rows = [("straightforward -O2 -ffp-contract=off, linked in",
             run([digest], capture_output=True, text=True).stdout.strip(), "linked", "")]

    libraries = []
    codes = {}
    for index, (name, compile_flags, link_flags) in enumerate(variants(build)):
        directory = work / f"variant{index}"
        objects = compile_objects(build.compiler, build.sources, compile_flags, directory)
        library = directory / "libTorvelin.so"
        run([build.compiler, "-shared", "-o", library] + objects
            + compile_flags + link_flags + ["-lm"])
        digest = directory / "digest"
        run([build.compiler, "-o", digest, digest_object] + inputs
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
