#!/usr/bin/python3
"""Turns the CSV of torvelin_accuracy into docs/accuracy.md and its plots.

    accuracy/make_report.py RESULTS.csv --docs DIR --command TEXT
                            [--seconds S] [--threads T]
                            [--layer-defaults TABLE --layer-command TEXT]
                            [--evolution TABLE --evolution-command TEXT]
"""
import argparse
import csv
import datetime
import pathlib
import sys

import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "scripts" / "lib"))
from pages_common import distribution_title, machine_description, routines  # noqa: E402
# Plotted where a maximum is exactly zero, which a log axis cannot show.
plot_floor = 0.1
# The routines in solid lines, the peers dashed; zheevq3 wide and pale
# underneath, since zheevh3 often returns exactly its result.
peer_colours = ["C4", "C5", "C6", "C7", "C8", "C9", "black", "olive"]


def line_style(solvers, solver):
    if solver in routines:
        width = 3.5 if solver == "zheevq3" else 1.3
        alpha = 0.45 if solver == "zheevq3" else 1.0
        return dict(linestyle="-", marker="o", markersize=3, linewidth=width, alpha=alpha,
                    color=f"C{routines.index(solver)}")
    peers = [name for name in solvers if name not in routines]
    return dict(linestyle="--", marker=".", markersize=3, linewidth=1.0,
                color=peer_colours[peers.index(solver) % len(peer_colours)])


def read_rows(path):
    with open(path, newline="") as file:
        rows = list(csv.DictReader(file))
    if not rows:
        sys.exit(f"{path}: no results")
    for row in rows:
        for key in ("decade", "binary_exponent", "matrices", "failures", "non_finite",
                    "fallbacks", "measured"):
            row[key] = int(row[key])
        for key in ("eigenvalue_max", "eigenvalue_mean", "residual_max", "residual_mean",
                    "orthogonality_max", "orthogonality_mean"):
            row[key] = float(row[key]) if row[key] != "" else None
    return rows


def stated_range(rows, solver):
    """The solver's stated range as the accuracy tool marked it (the decades
    inside it, whose edges it always measures); "all" for the peers, which
    state none."""
    marks = [(row["decade"], row["stated_range"]) for row in rows if row["solver"] == solver]
    inside = [decade for decade, mark in marks if mark == "inside"]
    if len(inside) == len(marks) or not inside:
        return "all"
    return f"1e{min(inside)} .. 1e{max(inside)}"


def ordered(values):
    seen = []
    for value in values:
        if value not in seen:
            seen.append(value)
    return seen


def number(value):
    if value is None:
        return "—"
    if value == 0:
        return "0"
    return f"{value:.3g}"


def fraction(count, total):
    if count == 0:
        return "0"
    return f"{count / total:.3g}"


# A scale counts as accurate for a solver when every result was reported
# successful and finite and no error measure exceeds 2^10 units.
accurate_limit = 1024.0


def accurate_range(rows, distribution, solver):
    """The scales around 1 over which the solver stays accurate, as text."""
    points = sorted((row for row in rows if row["distribution"] == distribution
                     and row["solver"] == solver), key=lambda row: row["decade"])

    def accurate(row):
        measures = [row[key] for key in ("eigenvalue_max", "residual_max", "orthogonality_max")
                    if row[key] is not None]
        return (row["measured"] == row["matrices"]
                and all(value <= accurate_limit for value in measures))

    centre = next((n for n, row in enumerate(points) if row["decade"] == 0), None)
    if centre is None or not accurate(points[centre]):
        return "none"
    low = high = centre
    while low > 0 and accurate(points[low - 1]):
        low -= 1
    while high < len(points) - 1 and accurate(points[high + 1]):
        high += 1
    return f"1e{points[low]['decade']} .. 1e{points[high]['decade']}"


def summary_table(rows, distribution, solvers):
    lines = ["| solver | kind | stated range | measured accurate range | max eigenvalue error "
             "| mean eigenvalue error | max residual | max orthogonality | failures | non-finite "
             "| fallbacks |",
             "|---|---|---|---|---:|---:|---:|---:|---:|---:|---:|"]
    for solver in solvers:
        inside = [row for row in rows if row["distribution"] == distribution
                  and row["solver"] == solver and row["stated_range"] == "inside"]
        kind = inside[0]["kind"]
        total = sum(row["matrices"] for row in inside)
        measured = sum(row["measured"] for row in inside)

        def worst(key):
            values = [row[key] for row in inside if row[key] is not None]
            return max(values) if values else None

        means = [(row["eigenvalue_mean"], row["measured"]) for row in inside
                 if row["eigenvalue_mean"] is not None]
        mean = (sum(value * count for value, count in means) / measured) if means else None
        fallbacks = (fraction(sum(row["fallbacks"] for row in inside), total)
                     if solver == "zheevh3" else "")
        lines.append(
            f"| {solver} | {kind} | {stated_range(rows, solver)} "
            f"| {accurate_range(rows, distribution, solver)} "
            f"| {number(worst('eigenvalue_max'))} | {number(mean)} "
            f"| {number(worst('residual_max'))} | {number(worst('orthogonality_max'))} "
            f"| {fraction(sum(row['failures'] for row in inside), total)} "
            f"| {fraction(sum(row['non_finite'] for row in inside), total)} | {fallbacks} |")
    return lines


def scale_table(rows, distribution, solvers, key):
    present = [solver for solver in solvers
               if any(row[key] is not None or row["measured"] == 0 for row in rows
                      if row["solver"] == solver and row["distribution"] == distribution
                      and (row["kind"] != "values" or key == "eigenvalue_max")
                      and (row["kind"] != "tridiagonal" or key != "eigenvalue_max"))]
    lines = ["| scale | " + " | ".join(present) + " |",
             "|---:|" + "---:|" * len(present)]
    decades = ordered(row["decade"] for row in rows if row["distribution"] == distribution)
    for decade in decades:
        cells = []
        for solver in present:
            row = next(row for row in rows if row["distribution"] == distribution
                       and row["solver"] == solver and row["decade"] == decade)
            text = "fails" if row["measured"] == 0 else number(row[key])
            cells.append(f"*{text}*" if row["stated_range"] == "outside" else text)
        lines.append(f"| 1e{decade} | " + " | ".join(cells) + " |")
    return lines


def problem_table(rows, distribution):
    lines = ["| solver | scale | failures | non-finite | fallbacks (zheevh3) |",
             "|---|---:|---:|---:|---:|"]
    for row in rows:
        if row["distribution"] != distribution:
            continue
        if row["failures"] == 0 and row["non_finite"] == 0:
            continue
        fallbacks = fraction(row["fallbacks"], row["matrices"]) if row["solver"] == "zheevh3" else ""
        lines.append(f"| {row['solver']} | 1e{row['decade']} "
                     f"| {fraction(row['failures'], row['matrices'])} "
                     f"| {fraction(row['non_finite'], row['matrices'])} | {fallbacks} |")
    return lines if len(lines) > 2 else ["No failures and no non-finite results."]


def plot_distribution(rows, distribution, solvers, path):
    panels = [("eigenvalue_max", "max eigenvalue error"),
              ("residual_max", "max residual (zhetrd3: |QᴴAQ − T|)"),
              ("orthogonality_max", "max orthogonality error |QᴴQ − I|")]
    figure, axes = plt.subplots(2, 2, figsize=(13, 9.5), sharex=True)
    for axis, (key, title) in zip(axes.flat, panels):
        for solver in solvers:
            points = [row for row in rows if row["distribution"] == distribution
                      and row["solver"] == solver]
            if all(row[key] is None for row in points) and all(row["measured"] > 0 for row in points):
                continue  # the measure does not apply to this solver
            xs = [10.0 ** row["decade"] for row in points]
            # NaN leaves a gap where no result could be measured.
            ys = [max(row[key], plot_floor) if row[key] is not None else float("nan")
                  for row in points]
            axis.plot(xs, ys, label=solver, **line_style(solvers, solver))
        axis.set_xscale("log")
        axis.set_yscale("log")
        axis.set_title(title)
        axis.set_ylabel("units of 2⁻⁵²")
        axis.grid(True, which="major", alpha=0.3)
    axis = axes.flat[3]
    for solver in solvers:
        points = [row for row in rows if row["distribution"] == distribution
                  and row["solver"] == solver]
        xs = [10.0 ** row["decade"] for row in points]
        ys = [(row["matrices"] - row["measured"]) / row["matrices"] for row in points]
        if any(ys):
            axis.plot(xs, ys, label=solver, **line_style(solvers, solver))
    axis.set_xscale("log")
    axis.set_title("fraction of failures or non-finite results")
    axis.set_ylabel("fraction of matrices")
    axis.set_ylim(-0.05, 1.05)
    axis.grid(True, alpha=0.3)
    for axis in axes[1]:
        axis.set_xlabel("scale of the entries")
    handles, labels = [], []
    for axis in axes.flat:
        for handle, label in zip(*axis.get_legend_handles_labels()):
            if label not in labels:
                handles.append(handle)
                labels.append(label)
    order = sorted(range(len(labels)), key=lambda n: solvers.index(labels[n]))
    handles = [handles[n] for n in order]
    labels = [labels[n] for n in order]
    figure.legend(handles, labels, loc="lower center", ncol=6, frameon=False)
    figure.suptitle(f"Accuracy against a 256-bit reference: {distribution_title(distribution)}")
    figure.tight_layout(rect=(0, 0.06, 1, 0.97))
    figure.savefig(path, dpi=110)
    plt.close(figure)


def layer_defaults_section(table, command):
    """The solver layer's default methods: LAPACK's acceptance ratios, the
    column residuals, the routes and the relative accuracy of small
    eigenvalues, one row per kind of matrix in each of three tables."""
    return ["## The solver layer's defaults", "",
            "`torvelin::eigh` and `torvelin::eigvalsh` (libTorvelinSolve) with their default",
            "method, on random matrices of each kind, against the same 256-bit reference.",
            "",
            "The first table: \"not ok\" counts matrices returned with another status than ok",
            "(it must be 0: every finite matrix is solved). The ratios are LAPACK's acceptance",
            "measures (n = 3, ulp = 2⁻⁵²; a result passes below 50): residual",
            "|A − QWQᴴ|₁ / (‖A‖₁ n ulp), orthogonality |I − QᴴQ|₁ / (n ulp), eigenvalues",
            "max |w_k − λ_k| / (max |λ| ulp); worst case over the kind. The column residual is",
            "the worst max_k |A v_k − w_k v_k|₂ / (n ulp max |a_ij|), for which Eigen's",
            "eigensolver tests allow 8, of the default `eigh` and of `Method::ql`. (For the",
            "near-underflow kind the entries are subnormal and every method's results are",
            "rounded to the subnormal grid, far coarser than ulp max |a_ij|.) The acceptance",
            "ratios hold at every scale except where the entries or eigenvalues, or the products the",
            "decomposition is made of, lie in the subnormal range, which has fewer",
            "significant bits than ulp assumes: measured, residual 23 and eigenvalue ratio 70",
            "for entries about 1e-310, residual 81 and eigenvalue ratio 255 for rank-one",
            "matrices k v vᴴ with k about 1e-155 (LAPACK's zheev, as numpy.linalg.eigh",
            "calls it, does the same).",
            "",
            "The second table: the share of matrices by route. The closed form is `zheevh3`'s",
            "(`eigh`) or `zheevc3` (`eigvalsh`), certified; graded matrices (rows whose sizes",
            "differ by more than 16) go to `zheevq3` unshifted; the closed form rejects itself",
            "by `zheevh3`'s own fallback conditions, or for `eigvalsh` by the guard on close",
            "roots of the cubic; `eigh`'s certificate checks the residual of each column and the",
            "orthogonality. Matrices without off-diagonal entries are their own decomposition.",
            "The batch forms' fallback stages on vector lanes (the deflation of a well-separated",
            "eigenpair, `zheevq3`'s iteration on lanes) are counted apart from the scalar QL route.",
            "",
            "The third table: for graded and diagonal matrices, whose small eigenvalues the",
            "entries determine to high relative accuracy, the median relative error of the",
            "eigenvalue of smallest magnitude (the default must stay within 10 times that of",
            "`Method::ql`; diagonal: exact).",
            "",
            f"Command: `{command}`" if command else "", "",
            table, ""]


def evolution_section(table, command):
    """The evolution operator and its derivative: one row per family of
    matrices and times, and the neutrino probability, as
    torvelin_evolution_accuracy printed them."""
    return ["## The evolution operator", "",
            "`torvelin::evolution` (U = exp(−i t A)) and `torvelin::evolution_frechet` (its",
            "Fréchet derivative L = d/ds exp(−i t (A + s E)) at s = 0) with their default method,",
            "on random matrices and times of each family, against a 256-bit reference: the",
            "exponential of −i t A formed in MPFR (t A exact), by scaling, a Taylor series and",
            "squaring, and for L the upper right block of the exponential of",
            "[[−i t A, −i t E], [0, −i t A]], with E a random Hermitian direction of entries in",
            "[−1, 1]. Worst case over the family, in units of ε = 2⁻⁵², evaluated in long double:",
            "",
            "- unitarity max_ij |(UᴴU − I)_ij| / ε (the bound: 16) and ‖UᴴU − I‖₁ / ε;",
            "- error of U: max_ij |U − U_ref| / (ε (1 + |t| ‖A‖₁)) (the bound: 20; the phases",
            "  t λ_k are rounded, so the error grows with |t| ‖A‖);",
            "- error of L: max_ij |L − L_ref| / (ε |t| ‖E‖₁ (1 + |t| ‖A‖₁)).",
            "",
            "Failures count matrices returned with another status than ok (it must be 0). The",
            "neutrino probability P(ν_μ → ν_e) = |U_eμ|² is that of the three-flavour Hamiltonian",
            "in constant matter (NuFIT 5.2, normal ordering; the parameters in",
            "`accuracy/evolution_accuracy.cpp` and `examples/oscillations/`) after 1300 km,",
            "against the same reference; the bound is 1e-12.",
            "",
            f"Command: `{command}`" if command else "", "",
            table, ""]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("results", type=pathlib.Path)
    parser.add_argument("--docs", type=pathlib.Path, required=True)
    parser.add_argument("--command", required=True, help="the command that reproduces the run")
    parser.add_argument("--seconds", type=float)
    parser.add_argument("--threads", type=int)
    parser.add_argument("--layer-defaults", type=pathlib.Path,
                        help="the table torvelin_layer_defaults printed")
    parser.add_argument("--layer-command", help="the command that produced that table")
    parser.add_argument("--evolution", type=pathlib.Path,
                        help="the table torvelin_evolution_accuracy printed")
    parser.add_argument("--evolution-command", help="the command that produced that table")
    arguments = parser.parse_args()
    rows = read_rows(arguments.results)
    distributions = ordered(row["distribution"] for row in rows)
    solvers = ordered(row["solver"] for row in rows)
    matrices = rows[0]["matrices"]
    arguments.docs.mkdir(parents=True, exist_ok=True)

    out = ["# Accuracy", "",
           "How close the four routines and the libraries one would otherwise use come to",
           "the exact eigen-decomposition, and the evolution operator to the exact",
           "exponential, measured on this machine. Generated by",
           "`scripts/accuracy`; do not edit by hand.", "",
           f"- Measured: {datetime.date.today().isoformat()} on {machine_description()}",
           f"- Command: `{arguments.command}`",
           f"- Matrices: {matrices} random matrices per distribution, each one at all "
           f"{len(ordered(row['decade'] for row in rows))} scales"
           + (f"; {arguments.seconds:.0f} s on {arguments.threads} threads"
              if arguments.seconds is not None and arguments.threads else ""), "",
           "## Method", "",
           "- Reference: the eigenvalues of each matrix computed with 256-bit MPFR arithmetic",
           "  (Eigen's `SelfAdjointEigenSolver` on `mpfr::mpreal`, applied to the real symmetric",
           "  6×6 embedding [[X, −Y], [Y, X]] of A = X + iY).",
           "- Scales: every matrix is multiplied by the power of two nearest to 10^k, for k from",
           "  −160 to 160 in steps of ten and at the edges of the routines' stated ranges",
           "  (±76, −52; 50 is on the grid). Scaling by a power of two is exact, so the reference",
           "  eigenvalues scale exactly with it.",
           "- Errors, in units of 2⁻⁵² (the double rounding unit): eigenvalue error",
           "  max_k |w_k − λ_k| over the sorted eigenvalues, relative to the largest |λ_k|; residual",
           "  max_k ‖A q_k − w_k q_k‖₂ relative to the largest |λ_k| (for `zhetrd3`, max |QᴴAQ − T|",
           "  entrywise); orthogonality max |QᴴQ − I| entrywise. Evaluated in long double.",
           "- Failures: the solver reported failure (`zheevq3`/`zheevh3` −1, LAPACK info ≠ 0, GSL",
           "  status ≠ 0, Eigen `NoConvergence`). Non-finite: NaN or ±∞ in an output. Only results",
           "  that are neither enter the error statistics.",
           "- Fallbacks: the fraction of matrices for which `zheevh3` returned the result of",
           "  `zheevq3` (detected as outputs identical bit for bit to those of `zheevq3`).",
           "- Peers: reference LAPACK `zheev` ('N', 'V') and `zheevd` ('V'), Eigen 3",
           "  `SelfAdjointEigenSolver<Matrix3cd>`, GSL `gsl_eigen_herm`/`gsl_eigen_hermv`.",
           "  They scale their input internally, the routines of this library do not: outside",
           "  a routine's stated range of entry magnitudes its results are not meant to be",
           "  accurate (callers scale first, as the `torvelin` tool and the Python module do).",
           ""]
    if arguments.layer_defaults is not None:
        out += layer_defaults_section(arguments.layer_defaults.read_text().strip(),
                                      arguments.layer_command)
    if arguments.evolution is not None:
        out += evolution_section(arguments.evolution.read_text().strip(),
                                 arguments.evolution_command)
    for distribution in distributions:
        title = distribution_title(distribution)
        image = f"accuracy-{distribution.replace('_', '-')}.png"
        plot_distribution(rows, distribution, solvers, arguments.docs / image)
        out += [f"## {title.capitalize()}", "",
                "Worst and mean over the scales inside each routine's stated range (peers: all "
                "scales), in units of 2⁻⁵²; failures, non-finite results and fallbacks as "
                "fractions of the matrices. The measured accurate range is the run of scales "
                "around 1 at which every result was successful and finite and no maximum "
                f"exceeded {accurate_limit:g} units.", ""]
        out += summary_table(rows, distribution, solvers)
        out += ["", f"![{title}]({image})", "",
                "<details><summary>Per scale: maximum errors, failures</summary>", "",
                "Scales outside a routine's stated range are in *italics*; *fails* means no "
                "result was both reported successful and finite.", "",
                "Eigenvalue error:", ""]
        out += scale_table(rows, distribution, solvers, "eigenvalue_max")
        out += ["", "Residual:", ""]
        out += scale_table(rows, distribution, solvers, "residual_max")
        out += ["", "Orthogonality:", ""]
        out += scale_table(rows, distribution, solvers, "orthogonality_max")
        out += ["", "Failures and non-finite results (fractions; scales without any are left out):", ""]
        out += problem_table(rows, distribution)
        out += ["", "</details>", ""]
    (arguments.docs / "accuracy.md").write_text("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
