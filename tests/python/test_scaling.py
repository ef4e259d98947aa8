"""The whole double range: scaling by powers of two outside [2^-160, 2^160].

The raw methods' results are compared bit for bit with the routines of
libTorvelin.so called directly (through ctypes) on the matrix as given, or
on the matrix scaled by the expected power of two.
"""
import numpy as np
import pytest

import torvelin
from matrices import eigenvalue_error, random_hermitian, residual, with_largest_entry_near_one

# Largest entry magnitudes in [0.5, 1): times 2^k inside the window for
# -159 <= k <= 160.
NEAR_ONE = with_largest_entry_near_one(random_hermitian(50, seed=41))


def scaled(a, exponent):
    return np.ldexp(a.real, exponent) + 1j * np.ldexp(a.imag, exponent)


def module_results(a, **options):
    """All outputs of the raw methods in the routines' own order, per method, from
    the upper triangle, which the routines read."""
    return {
        "analytic": torvelin.eigvalsh(a, "U", method="analytic", sort=False, check=False,
                                      **options)[:1],
        "hybrid": torvelin.eigh(a, "U", method="hybrid", sort=False, check=False,
                                **options)[:2],
        "ql": torvelin.eigh(a, "U", method="ql", sort=False, check=False, **options)[:2],
        "tridiagonal": torvelin.tridiagonalize(a, "U", check=False, **options)[:3],
    }


def library_results(library, a, value_exponent=0):
    """The same from direct calls, the values (w, d, e) times 2^value_exponent."""
    def stack(outputs):
        return [np.array(list(column)) for column in zip(*outputs)]
    analytic = stack(library.zheevc3(m)[:1] for m in a)
    hybrid = stack(library.eigenpairs("hybrid", m)[:2] for m in a)
    ql = stack(library.eigenpairs("ql", m)[:2] for m in a)
    d, e, q = stack(library.zhetrd3(m) for m in a)
    back = lambda values: np.ldexp(values, value_exponent)
    return {
        "analytic": (back(analytic[0]),),
        "hybrid": (back(hybrid[0]), hybrid[1]),
        "ql": (back(ql[0]), ql[1]),
        "tridiagonal": (back(d), back(e), q),
    }


def assert_same(results, expected):
    assert results.keys() == expected.keys()
    for method in results:
        for output, reference in zip(results[method], expected[method], strict=True):
            np.testing.assert_array_equal(output, reference, err_msg=method)


@pytest.mark.parametrize("exponent", [-159, -100, 0, 100, 160])
def test_inside_the_window_the_routines_see_the_matrix_as_given(library, exponent):
    a = scaled(NEAR_ONE, exponent)
    a[:, 0, 0] *= 0.75  # the largest entry need not be on the diagonal
    assert_same(module_results(a), library_results(library, a))


@pytest.mark.parametrize("exponent", [-997, -600, -160, 161, 600, 997, 1020])
def test_outside_the_window_the_routines_see_the_matrix_scaled_near_one(library, exponent):
    a = scaled(NEAR_ONE, exponent)
    np.testing.assert_array_equal(scaled(a, -exponent), NEAR_ONE)  # no entry became subnormal
    assert_same(module_results(a), library_results(library, NEAR_ONE, exponent))


@pytest.mark.parametrize("exponent", [-997, 997])
def test_scale_false_passes_the_matrix_unchanged(library, exponent):
    a = scaled(NEAR_ONE[:5], exponent)
    assert_same(module_results(a, scale=False), library_results(library, a))


@pytest.mark.parametrize("largest, scaled_by", [
    (2.0**160, 0),
    (np.nextafter(2.0**160, np.inf), -161),
    (2.0**-160, 0),
    (np.nextafter(2.0**-160, 0), 160),
])
def test_window_edges(library, largest, scaled_by):
    a = np.array([[0.25 * largest, largest * (0.5 - 1j), 0], [0, 0, 0.125 * largest], [0, 0, 0]])
    a = a + np.conj(np.triu(a, 1)).T
    expected = library_results(library, scaled(a, scaled_by)[None], -scaled_by)
    assert_same(module_results(a[None]), expected)


@pytest.mark.parametrize("size", [1e-300, 1e300])
def test_tiny_and_huge_matrices_agree_with_numpy(size):
    a = random_hermitian(200, seed=42) * size
    reference = np.linalg.eigvalsh(a)
    for method in ["accurate", "analytic", "hybrid", "ql"]:
        assert eigenvalue_error(torvelin.eigvalsh(a, method=method), reference).max() <= 1e-12
    for method in ["accurate", "hybrid", "ql"]:
        w, v = torvelin.eigh(a, method=method)
        assert eigenvalue_error(w, reference).max() <= 1e-12
        assert residual(a / size, w / size, v).max() <= 2.0**-30


def test_without_scaling_huge_matrices_give_nan_in_the_closed_form():
    huge = NEAR_ONE * 1e300
    w, status = torvelin.eigvalsh(huge, method="analytic", scale=False, check=False)
    assert np.isnan(w).all() and np.all(status == torvelin.STATUS_NON_FINITE_RESULT)
    assert np.isfinite(torvelin.eigvalsh(huge, method="analytic")).all()
    # The accurate method scales whatever scale says.
    np.testing.assert_array_equal(torvelin.eigvalsh(huge, scale=False), torvelin.eigvalsh(huge))
