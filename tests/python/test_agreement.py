"""Agreement with numpy.linalg, the eigenvalue order, the phases and the thread split.

Tolerances: eigenvalues relative to the largest eigenvalue magnitude of each
matrix, eigenvectors through the residual ||A V - V diag(w)|| / ||A|| and
||V^H V - I|| (their phases are free).  The default method, accurate, is held
to the layer's bounds: 50 rounding units for the eigenvalues, 3 * 50 (n ulp)
for the vectors; the closed
form (analytic, hybrid) to 1e-12, the QL route to 64 rounding units; the
hybrid vectors to 2^-30, the bound its fallback test allows for nearly
repeated eigenvalues.
At a repeated eigenvalue the closed form keeps only about half the digits
(the cubic's discriminant vanishes and its rounding error enters through a
square root), hence the looser bound of the analytic method on the special
matrices.
"""
import concurrent.futures

import numpy as np
import pytest

import torvelin
from matrices import (EPS, conjugate_transpose, eigenvalue_error, orthonormality_error,
                      random_hermitian, residual)

EIGENVALUE_TOLERANCE = {"accurate": 50 * EPS, "analytic": 1e-12, "hybrid": 1e-12, "ql": 64 * EPS}
REPEATED_EIGENVALUE_TOLERANCE = 4 * np.sqrt(EPS)
VECTOR_TOLERANCE = {"accurate": 150 * EPS, "hybrid": 2.0**-30, "ql": 64 * EPS}
EIGH_METHODS = ["accurate", "hybrid", "ql"]


def unitary(seed):
    rng = np.random.default_rng(seed)
    q, _ = np.linalg.qr(rng.normal(size=(3, 3)) + 1j * rng.normal(size=(3, 3)))
    return q


def with_spectrum(values, seed=1):
    q = unitary(seed)
    a = q @ np.diag(values) @ conjugate_transpose(q)
    return (a + conjugate_transpose(a)) / 2


SPECIAL_MATRICES = {
    "zero": np.zeros((3, 3)),
    "twice identity": 2 * np.eye(3),
    "diagonal": np.diag([3.0, 1.0, 2.0]),
    "negative diagonal": np.diag([-3.0, -1e-3, -2.0]),
    "double eigenvalue": with_spectrum([1.0, 1.0, 2.0]),
    "double zero eigenvalue": with_spectrum([0.0, 0.0, -1.5]),
    "rank one": np.outer([1, 2j, -1], np.conj([1, 2j, -1])),
    "block diagonal": np.array([[2, 1 - 1j, 0], [1 + 1j, -1, 0], [0, 0, 0.5]]),
    "widely spread": with_spectrum([1e-8, 1.0, -1e4]),
}

RANDOM = {
    "complex": random_hermitian(2000, seed=11),
    "real": random_hermitian(2000, seed=12, real=True),
    "special": np.array(list(SPECIAL_MATRICES.values()), dtype=np.complex128),
}


@pytest.mark.parametrize("matrices", RANDOM.keys())
@pytest.mark.parametrize("method", EIGH_METHODS)
def test_eigh_agrees_with_numpy(method, matrices):
    a = RANDOM[matrices]
    w, v = torvelin.eigh(a, method=method)
    reference = np.linalg.eigvalsh(a)
    assert eigenvalue_error(w, reference).max() <= EIGENVALUE_TOLERANCE[method]
    assert residual(a, w, v).max() <= VECTOR_TOLERANCE[method]
    assert orthonormality_error(v).max() <= VECTOR_TOLERANCE[method]


@pytest.mark.parametrize("matrices", RANDOM.keys())
@pytest.mark.parametrize("method", ["accurate", "analytic", "hybrid", "ql"])
def test_eigvalsh_agrees_with_numpy(method, matrices):
    a = RANDOM[matrices]
    w = torvelin.eigvalsh(a, method=method)
    tolerance = EIGENVALUE_TOLERANCE[method]
    if method == "analytic" and matrices == "special":
        tolerance = REPEATED_EIGENVALUE_TOLERANCE
    assert eigenvalue_error(w, np.linalg.eigvalsh(a)).max() <= tolerance


# Clustered spectra, where the raw closed forms lose digits.
CLUSTERED = {
    "near isotropic": [[0.9988, -0.0113, -0.0007], [-0.0113, 1.0017, 0.0031],
                       [-0.0007, 0.0031, 0.9941]],
    "close pairs near 100": [[100, .3, .2], [.3, 100.5, .1], [.2, .1, 99.7]],
}


@pytest.mark.parametrize("matrix", CLUSTERED.keys())
@pytest.mark.parametrize("function", [lambda a: torvelin.eigh(a)[0], torvelin.eigvalsh],
                         ids=["eigh", "eigvalsh"])
def test_defaults_are_accurate_to_a_few_ulp_on_clustered_spectra(function, matrix):
    a = np.array(CLUSTERED[matrix])
    assert eigenvalue_error(function(a), np.linalg.eigvalsh(a)) < 50 * EPS


@pytest.mark.parametrize("method", ["hybrid", "ql"])
def test_eigvalsh_gives_the_eigenvalues_of_eigh(method):
    a = RANDOM["complex"]
    np.testing.assert_array_equal(torvelin.eigvalsh(a, method=method),
                                  torvelin.eigh(a, method=method)[0])


def test_unsorted_analytic_order_is_largest_smallest_middle():
    w = torvelin.eigvalsh(RANDOM["complex"], method="analytic", sort=False)
    assert np.all(w[:, 0] >= w[:, 2]) and np.all(w[:, 2] >= w[:, 1])


@pytest.mark.parametrize("method", EIGH_METHODS)
def test_sorting_permutes_values_and_vectors_together(method):
    a = RANDOM["complex"]
    w_unsorted, v_unsorted = torvelin.eigh(a, method=method, sort=False)
    assert residual(a, w_unsorted, v_unsorted).max() <= VECTOR_TOLERANCE[method]
    order = np.argsort(w_unsorted, axis=-1)
    w, v = torvelin.eigh(a, method=method)
    np.testing.assert_array_equal(w, np.take_along_axis(w_unsorted, order, axis=-1))
    np.testing.assert_array_equal(v, np.take_along_axis(v_unsorted, order[:, None, :], axis=-1))


@pytest.mark.parametrize("method", EIGH_METHODS)
def test_sort_keeps_repeated_eigenvalues_in_order(method):
    w, v = torvelin.eigh(2 * np.eye(3), method=method)
    np.testing.assert_array_equal(w, [2, 2, 2])
    np.testing.assert_array_equal(v, np.eye(3))


@pytest.mark.parametrize("method", EIGH_METHODS)
def test_canonical_phase_makes_the_largest_entry_of_each_vector_real_and_non_negative(method):
    a = RANDOM["complex"]
    w, v = torvelin.eigh(a, method=method, canonical_phase=True)
    pivots = np.take_along_axis(v, np.argmax(np.abs(v), axis=-2)[:, None, :], axis=-2)
    assert np.all(pivots.imag == 0) and np.all(pivots.real >= 0)
    np.testing.assert_array_equal(w, torvelin.eigh(a, method=method)[0])
    assert residual(a, w, v).max() <= VECTOR_TOLERANCE[method]
    assert orthonormality_error(v).max() <= VECTOR_TOLERANCE[method]


def test_ql_order_is_not_always_ascending():
    # Otherwise the test above would not show that sort=False leaves it alone.
    w = torvelin.eigh(RANDOM["complex"], method="ql", sort=False)[0]
    assert np.any(np.diff(w, axis=-1) < 0)


def test_tridiagonalize_reproduces_the_matrix():
    a = RANDOM["complex"]
    d, e, q = torvelin.tridiagonalize(a)
    t = np.zeros(a.shape)
    t[:, [0, 1, 2], [0, 1, 2]] = d
    t[:, [0, 1], [1, 2]] = e
    t[:, [1, 2], [0, 1]] = e
    reconstructed = q @ t @ conjugate_transpose(q)
    assert (np.linalg.norm(reconstructed - a, axis=(-2, -1))
            / np.linalg.norm(a, axis=(-2, -1))).max() <= 64 * EPS
    assert orthonormality_error(q).max() <= 64 * EPS
    np.testing.assert_array_equal(q[:, 0, :], np.broadcast_to([1, 0, 0], (len(a), 3)))
    np.testing.assert_array_equal(q[:, :, 0], np.broadcast_to([1, 0, 0], (len(a), 3)))
    assert np.all(e[:, 1] >= 0)


def all_results(a, threads):
    return [
        *torvelin.eigh(a, threads=threads, check=False),
        *torvelin.eigh(a, method="ql", threads=threads, check=False),
        *torvelin.eigvalsh(a, threads=threads, check=False),
        *torvelin.eigvalsh(a, method="analytic", threads=threads, check=False),
        *torvelin.tridiagonalize(a, threads=threads, check=False),
    ]


# Threads get at least 256 matrices each: 5000 matrices fill 7 threads.
MANY = random_hermitian(5000, seed=13)


@pytest.mark.parametrize("count", [5000, 5])
@pytest.mark.parametrize("threads", [2, 7, 0])
def test_threads_give_the_results_of_one_thread(threads, count):
    a = MANY[:count].copy()
    a[count // 2] = np.nan  # a failure in the middle of some thread's range
    for split, serial in zip(all_results(a, threads), all_results(a, 1), strict=True):
        np.testing.assert_array_equal(split, serial)


# complex64, float32 and float64 stacks are converted (input or outputs) a
# block at a time by the thread that solves the block; complex128 needs no
# conversion.  Blocks of 128 matrices: 5000 matrices on 7 threads make ranges
# of several blocks and a partial last one.  Failures (NaN on the diagonal)
# in different ranges and blocks, none in the first block: 300, 2600, 4999.
WITH_FAILURES = MANY.copy()
WITH_FAILURES[[300, 2600, 4999], 1, 1] = np.nan
DTYPE_STACKS = {  # the stack and the index of its first failure
    "complex128": (WITH_FAILURES, 300),
    "complex64": (WITH_FAILURES.astype(np.complex64), 300),
    "float64": (np.ascontiguousarray(WITH_FAILURES.real), 300),
    "float32": (WITH_FAILURES.real.astype(np.float32), 300),
    "float32, reversed, transposed":
        (WITH_FAILURES.real.astype(np.float32)[::-1].transpose(0, 2, 1), 0),
    "complex64, 4 axes": (WITH_FAILURES.astype(np.complex64).reshape(2, 2500, 3, 3), 300),
}


def bits(arrays):
    return [(array.dtype, array.shape, np.ascontiguousarray(array).tobytes()) for array in arrays]


@pytest.mark.parametrize("uplo", ["L", "U"])
@pytest.mark.parametrize("name", DTYPE_STACKS)
def test_every_dtype_gives_the_same_bits_on_one_and_several_threads(name, uplo):
    a, first_failure = DTYPE_STACKS[name]
    for threads in [6, 7, 0]:
        for function in [torvelin.eigh, torvelin.eigvalsh]:
            split = function(a, uplo, threads=threads, check=False)
            serial = function(a, uplo, threads=1, check=False)
            assert bits(split) == bits(serial), (function.__name__, threads)
            with pytest.raises(np.linalg.LinAlgError) as raised:
                function(a, uplo, threads=threads)
            assert raised.value.count == 3
            assert raised.value.index == np.unravel_index(first_failure, a.shape[:-2])


def test_threads_far_above_the_cores_are_capped():
    # Once one thread per matrix: 10^5 threads.
    a = random_hermitian(100_000, seed=14)
    for huge, serial in zip(torvelin.eigh(a, threads=2**31 - 1), torvelin.eigh(a), strict=True):
        np.testing.assert_array_equal(huge, serial)


def test_calls_from_several_python_threads_do_not_interfere():
    a = RANDOM["complex"]
    expected = torvelin.eigh(a)
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        results = list(pool.map(lambda _: torvelin.eigh(a, threads=2), range(8)))
    for w, v in results:
        np.testing.assert_array_equal(w, expected[0])
        np.testing.assert_array_equal(v, expected[1])
