#!/usr/bin/python3
"""Three-flavour neutrino oscillation probabilities in constant matter, with
torvelin.evolution, over an energy grid; a plot, and the same numbers the
NumPy way.

In the flavour basis (e, mu, tau) a neutrino of energy E crossing matter of
constant electron density N_e evolves under

    H(E) = U_PMNS diag(0, dm21, dm31) U_PMNS^H / (2 E) + diag(V, 0, 0),
    V = sqrt(2) G_F N_e,  N_e = rho Y_e N_A,

and after a baseline L its amplitude to go from flavour a to flavour b is
exp(-i L H(E))[b, a]: P(a -> b) = |exp(-i L H)[b, a]|^2.  Here H is in 1/km
and L in km.  The parameters (stated here and in --help):
  mixing        NuFIT 5.2, normal ordering: theta12 = 33.41, theta23 = 49.1,
                theta13 = 8.54, delta_CP = 197 degrees;
                dm21 = 7.41e-5 eV^2, dm31 = 2.511e-3 eV^2;
  matter        rho = 2.848 g/cm^3, Y_e = 0.5 (the Earth's crust);
  baseline      1300 km (Fermilab to the Sanford laboratory);
  energies      --energies points, logarithmic from 0.1 to 100 GeV.
The accuracy tool (torvelin_evolution_accuracy) checks P(nu_mu -> nu_e) of
this Hamiltonian against a 256-bit reference.

One call, torvelin.evolution(H, t=L), gives the operator for every energy.
The example also builds it as NumPy users do, numpy.linalg.eigh, the phases
exp(-i L w) and the products V diag(phases) V^H, and prints both timings
(best of --repeats) and the largest differences of U and of the
probabilities.  It checks that the probabilities out of nu_mu sum to 1 and
that the two routes agree, and exits non-zero otherwise.  The plot of
P(nu_mu -> nu_e) and P(nu_mu -> nu_mu), in matter and in vacuum, is saved
to --output (PNG, matplotlib's Agg backend: no display needed).

    PYTHONPATH=build/python /usr/bin/python3 examples/oscillations/matter_probabilities.py
    PYTHONPATH=build/python /usr/bin/python3 examples/oscillations/matter_probabilities.py \\
        --energies 1000000 --output /tmp/oscillations.png
"""
import argparse
import math
import sys
import time

import numpy as np

import torvelin

DEGREE = math.pi / 180
THETA12, THETA23, THETA13, DELTA = 33.41 * DEGREE, 49.1 * DEGREE, 8.54 * DEGREE, 197 * DEGREE
DM21, DM31 = 7.41e-5, 2.511e-3        # eV^2
HBAR_C_KM = 1.973269804e-10           # eV km: 1 eV is 1 / (1.97e-10 km)
HBAR_C_CM = 1.973269804e-5            # eV cm
FERMI_CONSTANT = 1.1663787e-23        # 1 / eV^2
AVOGADRO = 6.02214076e23              # 1 / mol
ELECTRONS_PER_NUCLEON = 0.5           # Y_e


def mixing_matrix():
    """U_PMNS in the standard parametrisation (Dirac phase only)."""
    s12, c12 = math.sin(THETA12), math.cos(THETA12)
    s23, c23 = math.sin(THETA23), math.cos(THETA23)
    s13, c13 = math.sin(THETA13), math.cos(THETA13)
    phase = np.exp(-1j * DELTA)
    return np.array([
        [c12 * c13, s12 * c13, s13 * phase],
        [-s12 * c23 - c12 * s23 * s13 / phase, c12 * c23 - s12 * s23 * s13 / phase, s23 * c13],
        [s12 * s23 - c12 * c23 * s13 / phase, -c12 * s23 - s12 * c23 * s13 / phase, c23 * c13],
    ])


def matter_potential(density):
    """V = sqrt(2) G_F N_e in eV, for a density in g/cm^3."""
    electrons_per_cm3 = density * ELECTRONS_PER_NUCLEON * AVOGADRO
    return math.sqrt(2) * FERMI_CONSTANT * electrons_per_cm3 * HBAR_C_CM ** 3


def hamiltonians(energies, density):
    """H(E) in 1/km for each energy in GeV: shape (len(energies), 3, 3)."""
    mixing = mixing_matrix()
    vacuum = mixing @ np.diag([0.0, DM21, DM31]) @ mixing.conj().T    # eV^2
    H = vacuum[None, :, :] / (2 * energies[:, None, None] * 1e9)       # eV
    H[:, 0, 0] += matter_potential(density)
    return H / HBAR_C_KM


def numpy_evolution(H, baseline):
    """exp(-i L H) through numpy.linalg.eigh: V diag(exp(-i L w)) V^H."""
    w, V = np.linalg.eigh(H)
    phases = np.exp(-1j * baseline * w)
    return (V * phases[..., None, :]) @ V.conj().swapaxes(-1, -2)


def best_time(function, repeats):
    best, result = math.inf, None
    for _ in range(repeats):
        start = time.perf_counter()
        result = function()
        best = min(best, time.perf_counter() - start)
    return best, result


def plot(energies, matter, vacuum, args):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    figure, (appearance, survival) = plt.subplots(2, 1, sharex=True, figsize=(7, 6))
    for axes, (b, label) in zip((appearance, survival),
                                ((0, r"$P(\nu_\mu \to \nu_e)$"),
                                 (1, r"$P(\nu_\mu \to \nu_\mu)$"))):
        axes.plot(energies, matter[:, b], label=f"matter, {args.density} g/cm$^3$")
        axes.plot(energies, vacuum[:, b], "--", linewidth=0.8, label="vacuum")
        axes.set_ylabel(label)
        axes.grid(True, which="both", alpha=0.3)
    appearance.legend()
    appearance.set_title(f"Three flavours, normal ordering, L = {args.baseline:g} km")
    survival.set_xscale("log")
    survival.set_xlabel("neutrino energy (GeV)")
    figure.tight_layout()
    figure.savefig(args.output, dpi=120)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--energies", type=int, default=20000,
                        help="energies from 0.1 to 100 GeV, log-spaced (default 20000)")
    parser.add_argument("--baseline", type=float, default=1300.0, help="km (default 1300)")
    parser.add_argument("--density", type=float, default=2.848,
                        help="g/cm^3, Y_e = 0.5 (default 2.848)")
    parser.add_argument("--repeats", type=int, default=3,
                        help="timings: best of this many runs (default 3)")
    parser.add_argument("--output", default="oscillation_probabilities.png",
                        help="the PNG plot (default oscillation_probabilities.png)")
    args = parser.parse_args()
    if args.energies < 2 or args.repeats < 1 or args.density < 0:
        parser.error("--energies must be at least 2, --repeats at least 1, --density >= 0")

    energies = np.geomspace(0.1, 100.0, args.energies)
    H = hamiltonians(energies, args.density)
    torvelin_seconds, U = best_time(lambda: torvelin.evolution(H, t=args.baseline),
                                    args.repeats)
    numpy_seconds, U_numpy = best_time(lambda: numpy_evolution(H, args.baseline), args.repeats)

    # Column mu of U: the amplitudes out of nu_mu into e, mu, tau.
    matter = np.abs(U[:, :, 1]) ** 2
    matter_numpy = np.abs(U_numpy[:, :, 1]) ** 2
    vacuum = np.abs(torvelin.evolution(hamiltonians(energies, 0.0), t=args.baseline)[:, :, 1]) ** 2
    plot(energies, matter, vacuum, args)

    per_matrix = 1e9 / args.energies
    print(f"{args.energies} energies from 0.1 to 100 GeV, L = {args.baseline:g} km, "
          f"rho = {args.density:g} g/cm^3")
    print(f"torvelin.evolution            {torvelin_seconds * 1e3:9.3f} ms "
          f"({torvelin_seconds * per_matrix:6.1f} ns per energy)")
    print(f"numpy eigh + exp + products   {numpy_seconds * 1e3:9.3f} ms "
          f"({numpy_seconds * per_matrix:6.1f} ns per energy), "
          f"{numpy_seconds / torvelin_seconds:.1f} x torvelin")
    largest_u = np.abs(U - U_numpy).max()
    largest_p = np.abs(matter - matter_numpy).max()
    unitarity = np.abs(matter.sum(axis=1) - 1).max()
    print(f"largest |U - U_numpy| = {largest_u:.2e}, |P - P_numpy| = {largest_p:.2e}, "
          f"|sum_b P(mu -> b) - 1| = {unitarity:.2e}")
    # The first oscillation maximum: the largest appearance above 1 GeV.
    above = energies > 1.0
    peak = int(np.argmax(np.where(above, matter[:, 0], -1.0)))
    print(f"P(nu_mu -> nu_e) above 1 GeV peaks at {matter[peak, 0]:.4f} near "
          f"{energies[peak]:.2f} GeV (in vacuum {vacuum[peak, 0]:.4f}); plot in {args.output}")
    if not (largest_p < 1e-12 and unitarity < 1e-14):
        sys.exit("the two routes disagree, or probability is not conserved")


if __name__ == "__main__":
    main()
