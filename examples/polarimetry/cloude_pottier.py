#!/usr/bin/python3
"""Cloude-Pottier entropy, anisotropy and alpha of a polarimetric radar image.

A synthetic multi-look image: each pixel's coherency matrix T (3x3 complex
Hermitian, complex64, in the Pauli basis) is the mean of k k^H over --looks
scattering vectors k drawn around the model coherency of the pixel's region:
a rough surface (odd bounce), a dihedral (double bounce), a forest canopy
(volume scattering), each with noise of its own. The image is an xarray
DataArray of dimensions (y, x, i, j), in Dask chunks of --chunk-rows rows.

From the eigenvalues lambda_1 >= lambda_2 >= lambda_3 (clipped at 0) and the
eigenvectors u_k of T, with p_k = lambda_k / sum(lambda):
    entropy     H = -sum_k p_k log3 p_k            (0: one mechanism, 1: noise)
    anisotropy  A = (lambda_2 - lambda_3) / (lambda_2 + lambda_3)
    alpha       sum_k p_k arccos |u_k[0]|, degrees (0: surface, 45: volume,
                90: dihedral)
The same xarray graph runs twice: with torvelin.xarray.eigh, and with
numpy.linalg.eigh through xarray.apply_ufunc; both timings are printed, with
the speed-up and the largest differences of the results, and the timings of
the eigen stage alone (the rest of the graph, the same NumPy arithmetic in
both, costs about 70 ns a pixel).  Each region's mean
H, A and alpha are printed too, as the classification a user would read.

    PYTHONPATH=build/python /usr/bin/python3 examples/polarimetry/cloude_pottier.py
    PYTHONPATH=build/python /usr/bin/python3 examples/polarimetry/cloude_pottier.py \\
        --rows 1024 --columns 1024 --looks 8 --scheduler threads
"""
import argparse
import json
import time
import warnings

import numpy as np

try:
    import dask
    import xarray
except ImportError as error:
    raise SystemExit(f"this example needs xarray and Dask (Debian: python3-xarray, "
                     f"python3-dask): {error}")

import torvelin
import torvelin.xarray

# The model coherency matrices of the regions (Pauli basis), and their
# names: a surface (T11 dominant), a dihedral (T22), a canopy (random
# dipoles: diag(2, 1, 1) / 4), and a mixture.
REGIONS = {
    "surface": np.array([[1.0, 0.1, 0], [0.1, 0.06, 0], [0, 0, 0.02]]),
    "dihedral": np.array([[0.08, 0.05j, 0], [-0.05j, 1.0, 0], [0, 0, 0.05]]),
    "canopy": np.array([[0.5, 0, 0], [0, 0.25, 0], [0, 0, 0.25]]),
    "mixed": np.array([[0.6, 0.2, 0.05j], [0.2, 0.4, 0], [-0.05j, 0, 0.2]]),
}


def synthetic_image(rows, columns, looks, seed):
    """The coherency matrices, complex64 of shape (rows, columns, 3, 3), and
    the region index of each pixel (four vertical bands)."""
    rng = np.random.default_rng(seed)
    region = (np.arange(columns) * len(REGIONS) // columns)[None, :].repeat(rows, axis=0)
    roots = np.array([np.linalg.cholesky(model + 1e-9 * np.eye(3))
                      for model in REGIONS.values()])
    image = np.zeros((rows, columns, 3, 3), np.complex128)
    for _ in range(looks):
        g = (rng.standard_normal((rows, columns, 3)) + 1j * rng.standard_normal(
            (rows, columns, 3))) / np.sqrt(2)
        k = np.einsum("...ij,...j->...i", roots[region], g)
        image += k[..., :, None] * np.conj(k[..., None, :])
    image /= looks
    return image.astype(np.complex64), region


def parameters(w, v):
    """H, A and alpha (degrees) of each pixel from ascending eigenvalues w
    (..., 3) and eigenvectors v (..., 3, 3), in float32.  Written column by
    column: NumPy's sums over an axis of length 3 cost more than the
    arithmetic itself."""
    tiny = np.finfo(np.float32).tiny  # p log p -> 0 and 0 / 0 -> 0 at zero
    small, middle, large = (np.maximum(w[..., k], 0) for k in range(3))
    total = (small + middle) + large
    p = [value / np.maximum(total, tiny) for value in (small, middle, large)]
    entropy = sum(pk * np.log(np.maximum(pk, tiny)) for pk in p) * np.float32(-1 / np.log(3))
    anisotropy = (middle - small) / np.maximum(middle + small, tiny)
    angles = np.arccos(np.minimum(np.abs(v[..., 0, :]), 1))  # of each eigenvector
    alpha = sum(pk * angles[..., k] for k, pk in enumerate(p)) * np.float32(180 / np.pi)
    return entropy, anisotropy, alpha


def numpy_eigh(array):
    """numpy.linalg.eigh over the DataArray, as torvelin.xarray.eigh gives it."""
    with warnings.catch_warnings():  # Dask casts a complex example to float32
        warnings.simplefilter("ignore", getattr(np, "ComplexWarning", None)
                              or np.exceptions.ComplexWarning)
        return xarray.apply_ufunc(
            np.linalg.eigh, array, input_core_dims=[["i", "j"]],
            output_core_dims=[["eigenvalue"], ["i", "eigenvalue"]], dask="parallelized",
            output_dtypes=[np.float32, np.complex64],
            dask_gufunc_kwargs={"output_sizes": {"eigenvalue": 3}})


def decomposition(image, eigh):
    """The eigen stage alone, lazily: the eigenvalues and eigenvectors."""
    w, v = eigh(image)
    return xarray.Dataset({"w": w, "v": v})


def graph(image, eigh):
    """The lazy DataArrays H, A and alpha of the image."""
    w, v = eigh(image)
    entropy, anisotropy, alpha = xarray.apply_ufunc(
        parameters, w, v, input_core_dims=[["eigenvalue"], ["i", "eigenvalue"]],
        output_core_dims=[[], [], []], dask="parallelized",
        output_dtypes=[np.float32] * 3)
    return xarray.Dataset({"entropy": entropy, "anisotropy": anisotropy, "alpha": alpha})


def timed(dataset, repeats):
    best, result = float("inf"), None
    for _ in range(repeats):
        start = time.perf_counter()
        result = dataset.compute()
        best = min(best, time.perf_counter() - start)
    return best, result


def arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0],
                                     formatter_class=argparse.ArgumentDefaultsHelpFormatter)
    parser.add_argument("--rows", type=int, default=512)
    parser.add_argument("--columns", type=int, default=1024)
    parser.add_argument("--looks", type=int, default=6, help="scattering vectors per pixel")
    parser.add_argument("--chunk-rows", type=int, default=128, help="image rows per chunk")
    parser.add_argument("--scheduler", default="synchronous",
                        help="Dask scheduler: synchronous (one thread) or threads")
    parser.add_argument("--repeats", type=int, default=3, help="best of this many runs")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--json", action="store_true",
                        help="print the timings as one JSON object instead (for the benchmark)")
    return parser.parse_args()


def main():
    args = arguments()
    data, region = synthetic_image(args.rows, args.columns, args.looks, args.seed)
    image = xarray.DataArray(
        data, dims=("y", "x", "i", "j"),
        coords={"y": np.arange(args.rows), "x": np.arange(args.columns)},
        name="coherency").chunk({"y": args.chunk_rows})
    with dask.config.set(scheduler=args.scheduler):
        torvelin_seconds, ours = timed(graph(image, torvelin.xarray.eigh), args.repeats)
        numpy_seconds, theirs = timed(graph(image, numpy_eigh), args.repeats)
        torvelin_stage, _ = timed(decomposition(image, torvelin.xarray.eigh), args.repeats)
        numpy_stage, _ = timed(decomposition(image, numpy_eigh), args.repeats)
    differences = {name: float(np.nanmax(np.abs(ours[name] - theirs[name])))
                   for name in ("entropy", "anisotropy", "alpha")}
    pixels = args.rows * args.columns
    if args.json:
        print(json.dumps({"pixels": pixels, "torvelin_seconds": torvelin_seconds,
                          "numpy_seconds": numpy_seconds,
                          "speed_up": numpy_seconds / torvelin_seconds,
                          "torvelin_eigh_seconds": torvelin_stage,
                          "numpy_eigh_seconds": numpy_stage,
                          "eigh_speed_up": numpy_stage / torvelin_stage,
                          "differences": differences}))
        return
    print(f"{args.rows} x {args.columns} pixels, {args.looks} looks, complex64, "
          f"chunks of {args.chunk_rows} rows, Dask scheduler {args.scheduler}")
    print(f"torvelin.xarray.eigh: {torvelin_seconds:.3f} s "
          f"({torvelin_seconds / pixels * 1e9:.0f} ns a pixel)")
    print(f"numpy.linalg.eigh:    {numpy_seconds:.3f} s "
          f"({numpy_seconds / pixels * 1e9:.0f} ns a pixel)")
    print(f"speed-up: {numpy_seconds / torvelin_seconds:.1f}x for H, A and alpha; "
          f"{numpy_stage / torvelin_stage:.1f}x for the eigen stage alone "
          f"({torvelin_stage:.3f} s against {numpy_stage:.3f} s)")
    print("largest differences: " + ", ".join(f"{name} {value:.2g}"
                                                for name, value in differences.items()))
    print(f"{'region':>10} {'H':>6} {'A':>6} {'alpha':>6}")
    for index, name in enumerate(REGIONS):
        inside = xarray.DataArray(region == index, dims=("y", "x"))
        print(f"{name:>10} {float(ours.entropy.where(inside).mean()):6.3f} "
              f"{float(ours.anisotropy.where(inside).mean()):6.3f} "
              f"{float(ours.alpha.where(inside).mean()):6.1f}")


if __name__ == "__main__":
    main()
