#!/usr/bin/python3
"""Turns the JSON of torvelin_benchmarks into docs/performance.md and
docs/performance.png.

    bench/make_performance_page.py RESULTS.json --docs DIR --command TEXT

Each figure is the median over the repetitions of the time per matrix.  The
speed-up of a routine is the time of the fastest peer of its kind
(eigenvalues only; with eigenvectors) over the routine's time.  The pages
DIR/performance-lanes.md, DIR/performance-kinds.md, DIR/performance-python.md
and DIR/performance-python-kinds.md, where they exist, are appended
verbatim.  With
--batch (the JSON of torvelin_batch_benchmarks), a section on the batch
forms' own cost, their thread scaling and their memory bandwidth.
"""
import argparse
import datetime
import json
import pathlib
import statistics
import sys

import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "scripts" / "lib"))
from pages_common import distribution_title, distribution_titles, machine_description, routines  # noqa: E402

# The solver layer's functions as timed: its defaults and its raw hybrid.
layer = ["eigvalsh", "eigh", "eigh_hybrid"]
ours = routines + layer
peers = ["lapack_zheev_N", "eigen_values", "gsl_herm", "lapack_zheev_V", "lapack_zheevd_V",
         "eigen_vectors", "gsl_hermv"]
def read_medians(path):
    """{(distribution, solver): {"ns", "lowest", "kind", "fallback"}} from the
    single repetitions of each benchmark."""
    data = json.loads(path.read_text())
    samples = {}
    for entry in data["benchmarks"]:
        if entry.get("run_type") == "aggregate":
            continue
        distribution, solver = entry["run_name"].split("/", 1)
        sample = samples.setdefault((distribution, solver), {
            "times": [], "kind": entry.get("label", ""),
            "fallback": entry.get("fallback_fraction")})
        sample["times"].append(entry["ns_per_matrix"])
    if not samples:
        sys.exit(f"{path}: no benchmark results")
    results = {key: {"ns": statistics.median(sample["times"]), "lowest": min(sample["times"]),
                     "repetitions": len(sample["times"]), "kind": sample["kind"],
                     "fallback": sample["fallback"]}
               for key, sample in samples.items()}
    return data.get("context", {}), results


def ordered(values, canonical=()):
    """Distinct values, those of canonical first in its order (the benchmarks
    run in random order)."""
    seen = []
    for value in values:
        if value not in seen:
            seen.append(value)
    canonical = list(canonical)
    return sorted(seen, key=lambda value: (canonical.index(value) if value in canonical
                                           else len(canonical), seen.index(value)))


def distributions_of(results):
    return ordered((d for d, _ in results), distribution_titles)


def solvers_of(results, distribution=None):
    return ordered((solver for d, solver in results if distribution in (None, d)),
                   ours + peers)


def fastest_peer(results, distribution, kind):
    times = [(value["ns"], solver) for (d, solver), value in results.items()
             if d == distribution and solver not in ours and value["kind"] == kind]
    return min(times) if times else (None, None)


def speed_up(results, distribution, solver):
    value = results[(distribution, solver)]
    peer_ns, peer = fastest_peer(results, distribution, value["kind"])
    if solver not in ours or peer_ns is None:
        return None, peer
    return peer_ns / value["ns"], peer


def distribution_table(results, distribution):
    solvers = solvers_of(results, distribution)
    lines = ["| solver | kind | ns per matrix | lowest | speed-up over the fastest peer of its kind |",
             "|---|---|---:|---:|---:|"]
    for solver in solvers:
        value = results[(distribution, solver)]
        ratio, peer = speed_up(results, distribution, solver)
        ratio_text = f"{ratio:.1f}× ({peer})" if ratio is not None else ""
        name = f"**{solver}**" if solver in ours else solver
        lines.append(f"| {name} | {value['kind']} | {value['ns']:.1f} | {value['lowest']:.1f} "
                     f"| {ratio_text} |")
    fallback = results.get((distribution, "zheevh3"), {}).get("fallback")
    if fallback is not None:
        lines += ["", f"zheevh3 took its fallback for {fallback:.1%} of the matrices of this pool."]
    return lines


def layer_table(results):
    """The layer's defaults against the raw routine loops, per distribution."""
    lines = ["| matrices | eigh (accurate) / zheevh3 | eigh raw hybrid / zheevh3 "
             "| eigvalsh (accurate) / zheevc3 | accurate eigh over its raw hybrid |",
             "|---|---:|---:|---:|---:|"]
    for distribution in distributions_of(results):
        def ns(solver):
            return results.get((distribution, solver), {}).get("ns")
        if None in (ns("eigh"), ns("zheevh3"), ns("eigh_hybrid"), ns("eigvalsh"), ns("zheevc3")):
            continue
        lines.append(f"| {distribution_title(distribution)} "
                     f"| {ns('eigh') / ns('zheevh3'):.2f}× | {ns('eigh_hybrid') / ns('zheevh3'):.2f}× "
                     f"| {ns('eigvalsh') / ns('zheevc3'):.2f}× "
                     f"| {ns('eigh') - ns('eigh_hybrid'):+.0f} ns |")
    return lines


def plot(results, path):
    distributions = distributions_of(results)
    solvers = solvers_of(results)
    figure, axis = plt.subplots(figsize=(12, 5.5))
    width = 0.8 / len(distributions)
    for index, distribution in enumerate(distributions):
        xs = [n + (index - (len(distributions) - 1) / 2) * width for n in range(len(solvers))]
        ys = [results.get((distribution, solver), {}).get("ns", float("nan")) for solver in solvers]
        axis.bar(xs, ys, width, label=distribution_title(distribution))
    axis.set_yscale("log")
    axis.set_xticks(range(len(solvers)))
    axis.set_xticklabels(solvers, rotation=30, ha="right")
    axis.set_ylabel("ns per matrix (median)")
    axis.set_title("Time per 3×3 Hermitian matrix: the routines, the layer's defaults and the peers")
    axis.grid(True, axis="y", which="both", alpha=0.3)
    axis.legend()
    figure.tight_layout()
    figure.savefig(path, dpi=110)
    plt.close(figure)


def c_interface_table(path):
    """The C batch calls against the C++ ones, from the JSON of
    torvelin_c_interface_benchmarks: median ns per matrix by call and stack
    size."""
    data = json.loads(path.read_text())
    times = {}
    for entry in data["benchmarks"]:
        if entry.get("run_type") == "aggregate":
            continue
        name, size = entry["run_name"].split("/")
        interface, function = name.split("_", 1)
        nanoseconds = entry["real_time"] * {"ns": 1, "us": 1e3, "ms": 1e6}[entry["time_unit"]]
        times.setdefault((function, int(size), interface), []).append(nanoseconds / int(size))
    lines = ["| call | matrices per call | C++ ns per matrix | C ns per matrix | C over C++ |",
             "|---|---:|---:|---:|---:|"]
    for function, size in sorted({(f, n) for f, n, _ in times}):
        cpp = statistics.median(times.get((function, size, "cpp"), [float("nan")]))
        c = statistics.median(times.get((function, size, "c"), [float("nan")]))
        lines.append(f"| `{function}` | {size} | {cpp:.1f} | {c:.1f} | {c / cpp:.2f} |")
    return lines


def batch_samples(path):
    """{run_name: [entries]} of the single repetitions in the JSON of
    torvelin_batch_benchmarks."""
    samples = {}
    for entry in json.loads(path.read_text())["benchmarks"]:
        if entry.get("run_type") != "aggregate":
            samples.setdefault(entry["run_name"], []).append(entry)
    return samples


def batch_tables(path):
    """The batch forms against the routines' loops (one thread), their thread
    scaling, and the bandwidth eigh_batch reaches against a copy."""
    samples = batch_samples(path)

    def ns(name):  # ns_per_matrix is an inverted rate: seconds per matrix
        entries = samples.get(name)
        return statistics.median(e["ns_per_matrix"] * 1e9 for e in entries) if entries else None

    lines = ["| function and method | matrices | routine's loop ns | batch ns | with statuses ns "
             "| batch / loop |", "|---|---:|---:|---:|---:|---:|"]
    overhead = sorted({tuple(name.split("/")[1::2]) for name in samples
                       if name.startswith("overhead/")})
    for function, count in overhead:
        bare, batch, statuses = (ns(f"overhead/{function}/{loop}/{count}")
                                 for loop in ["bare", "batch", "batch_statuses"])
        if None in (bare, batch, statuses):
            continue
        lines.append(f"| `{function}` | {count} | {bare:.1f} | {batch:.1f} | {statuses:.1f} "
                     f"| {batch / bare:.2f} |")
    lines += ["", "| function and method | threads | ns per matrix | speed-up over 1 thread |",
              "|---|---:|---:|---:|"]
    scaling = {}
    for name in samples:
        if name.startswith("threads/"):
            _, function, threads = name.split("/")[:3]
            scaling.setdefault(function, {})[int(threads)] = ns(name)
    for function, times in sorted(scaling.items()):
        for threads, time in sorted(times.items()):
            speed_up = times[1] / time if 1 in times else float("nan")
            lines.append(f"| `{function}` | {threads} | {time:.1f} | {speed_up:.2f} |")
    copy = samples.get("bandwidth/copy/real_time")
    eigh = samples.get("bandwidth/eigh_batch/real_time")
    if copy and eigh:
        copy_rate = statistics.median(e["bytes_per_second"] for e in copy)
        eigh_rate = statistics.median(e["bytes_per_second"] for e in eigh)
        threads = int(eigh[0].get("threads", 0))
        lines += ["", "| measure | threads | GB/s | fraction of the copy |", "|---|---:|---:|---:|",
                  f"| memcpy, 1 GiB, read + written | {threads} | {copy_rate / 1e9:.1f} | 1.00 |",
                  f"| `eigh_batch`, 10^7 matrices, 312 bytes each | {threads} "
                  f"| {eigh_rate / 1e9:.1f} | {eigh_rate / copy_rate:.2f} |"]
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("results", type=pathlib.Path)
    parser.add_argument("--docs", type=pathlib.Path, required=True)
    parser.add_argument("--command", required=True)
    parser.add_argument("--c-interface", type=pathlib.Path,
                        help="JSON of torvelin_c_interface_benchmarks")
    parser.add_argument("--batch", type=pathlib.Path,
                        help="JSON of torvelin_batch_benchmarks")
    arguments = parser.parse_args()
    context, results = read_medians(arguments.results)
    arguments.docs.mkdir(parents=True, exist_ok=True)
    plot(results, arguments.docs / "performance.png")
    repetitions = min(value["repetitions"] for value in results.values())
    out = ["# Performance", "",
           "Time per matrix of the four routines, of the solver layer, and of the libraries one would otherwise",
           "use, measured in one run on this machine. Generated by `scripts/benchmark`; do",
           "not edit by hand.", "",
           f"- Measured: {context.get('date', datetime.datetime.now().isoformat())} on {machine_description(context.get('num_cpus', '?'), context.get('mhz_per_cpu', '?'))}",
           f"- Command: `{arguments.command}`",
           "- Method: each benchmark solves a pool of "
           f"{context.get('pool_size', '?')} matrices generated before timing; the figure is",
           f"  the median over {repetitions} repetitions of the time per matrix (single thread),",
           "  the repetitions of all benchmarks randomly interleaved so that changes in the",
           "  machine's load hit all solvers alike; the lowest repetition is shown next to it. The",
           "  library is the shared `libTorvelin.so` as built by CMake; the peers are",
           "  reference LAPACK `zheev` ('N', 'V') and `zheevd` ('V') through their Fortran",
           "  symbols with the workspace queried once, Eigen 3 `SelfAdjointEigenSolver<Matrix3cd>`",
           "  reused, and GSL `gsl_eigen_herm`/`gsl_eigen_hermv` with preallocated workspaces",
           "  (each peer call includes copying the matrix into the peer's layout). Everything",
           "  is compiled by g++ with the Release flags (`-O3`, baseline x86-64).",
           "- Speed-up: the time of the fastest peer of the same kind (eigenvalues only; with",
           "  eigenvectors) over the routine's time. `zhetrd3` has no peer of its kind.",
           "- The solver layer (`libTorvelinSolve.so`): `eigh` and `eigvalsh` with their default,",
           "  accurate method (shift, certificate or close-root guard, `zheevq3` where those",
           "  fail), and `eigh_hybrid`, its raw `zheevh3` with the layer's scaling test, sort",
           "  and status. Their fallback rates per kind of matrix are on the accuracy page.",
           "", "## The accurate defaults against the raw routines", "",
           "Time of the layer's calls over the time of the routine loop on the same pool,",
           "and the extra time of the accurate method over the raw one (the shift, the",
           "certificate and the fallbacks).", ""]
    out += layer_table(results)
    if arguments.c_interface is not None:
        out += ["", "## The C interface against the C++ one", "",
                "The same contiguous stack of uniform matrices through `torvelin_eigh_batch` and",
                "`torvelin_eigvalsh_batch` (torvelin_solve_c.h) and through the C++ batch forms, one",
                "thread, medians over the repetitions: the C calls check their arguments and forward.",
                ""]
        out += c_interface_table(arguments.c_interface)
    if arguments.batch is not None:
        out += ["", "## The batch forms' own cost, threads and bandwidth", "",
                "From `torvelin_batch_benchmarks` (bench/batch_benchmarks.cpp), medians over the",
                "repetitions. First, one thread: the raw methods through `eigvalsh_batch` and",
                "`eigh_batch` (default options: scale, sort) against the routine's own loop over the",
                "same contiguous uniform matrices, 1024 of them (in the level-2 cache) and 2^20",
                "(beyond the caches). Then the thread scaling on 2^21 matrices, and the memory",
                "bandwidth of `eigh_batch` (default method, every core of the run) on 10^7",
                "matrices against a memcpy on as many threads. The machine is shared: the",
                "many-thread rows depend on what else runs on it.", ""]
        out += batch_tables(arguments.batch)
    out += ["", "![Time per matrix](performance.png)", ""]
    for distribution in distributions_of(results):
        out += [f"## {distribution_title(distribution).capitalize()}", ""]
        out += distribution_table(results, distribution)
        out += [""]
    python_page = arguments.docs / "performance-python.md"
    lanes_page = arguments.docs / "performance-lanes.md"  # scripts/benchmark-lanes
    kinds_page = arguments.docs / "performance-kinds.md"  # scripts/benchmark-kinds
    text = "\n".join(out)
    if lanes_page.exists():
        text += "\n" + lanes_page.read_text()
    if kinds_page.exists():
        text += "\n" + kinds_page.read_text()
    if python_page.exists():
        text += "\n" + python_page.read_text()
    python_kinds_page = arguments.docs / "performance-python-kinds.md"  # scripts/benchmark-python-kinds
    if python_kinds_page.exists():
        text += "\n" + python_kinds_page.read_text()
    (arguments.docs / "performance.md").write_text(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
