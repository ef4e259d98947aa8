"""Wrong arguments, matrices that do not converge, and NaN input."""
import re

import numpy as np
import pytest

import torvelin
from matrices import random_hermitian

FUNCTIONS = {
    "eigh": torvelin.eigh,
    "eigvalsh": torvelin.eigvalsh,
    "tridiagonalize": torvelin.tridiagonalize,
}


@pytest.mark.parametrize("function", FUNCTIONS.keys())
@pytest.mark.parametrize("shape", [(), (3,), (9,), (3, 4), (4, 3), (2, 2), (3, 3, 2), (2, 3, 4)])
def test_wrong_shape_raises_value_error_naming_the_expected_shape(function, shape):
    message = f"torvelin.{function}: expected an array of shape (..., 3, 3), got shape {shape}"
    with pytest.raises(ValueError, match=re.escape(message)):
        FUNCTIONS[function](np.zeros(shape))


@pytest.mark.parametrize("function", FUNCTIONS.keys())
@pytest.mark.parametrize("values", [
    np.zeros((3, 3), bool),
    np.zeros((3, 3), np.longdouble),
    np.zeros((3, 3), np.clongdouble),
    np.zeros((3, 3), object),
    np.full((3, 3), "1"),
    np.zeros((3, 3), "datetime64[s]"),
    None,
], ids=lambda values: str(getattr(values, "dtype", values)))
def test_wrong_dtype_raises_type_error_naming_the_expected_types(function, values):
    with pytest.raises(TypeError, match=rf"torvelin\.{function}: expected an array of "
                                        r"complex128 or float64 values .* got dtype"):
        FUNCTIONS[function](values)


@pytest.mark.parametrize("function, method, expected", [
    (torvelin.eigh, "analytic", "'hybrid' or 'ql'"),
    (torvelin.eigh, "HYBRID", "'hybrid' or 'ql'"),
    (torvelin.eigvalsh, "qr", "'analytic', 'hybrid' or 'ql'"),
    (torvelin.eigvalsh, "", "'analytic', 'hybrid' or 'ql'"),
])
def test_unknown_method_raises_value_error_listing_the_methods(function, method, expected):
    with pytest.raises(ValueError, match=re.escape(f"method must be {expected}, got '{method}'")):
        function(np.eye(3), method=method)


@pytest.mark.parametrize("function", FUNCTIONS.keys())
def test_threads_must_be_a_count(function):
    with pytest.raises(ValueError, match=r"threads must be a count >= 0 \(0: all cores\), got -1"):
        FUNCTIONS[function](np.eye(3), threads=-1)
    with pytest.raises(TypeError):
        FUNCTIONS[function](np.eye(3), threads=1.5)


# A (4, 5) stack of matrices of which two cannot be diagonalised.
STACK = random_hermitian(20, seed=31).reshape(4, 5, 3, 3)
FAILING = [(1, 2), (3, 0)]
STACK_WITH_NAN = STACK.copy()
for index in FAILING:
    STACK_WITH_NAN[index][0, 1] = np.nan

ITERATIVE = [
    ("eigh", torvelin.eigh, "hybrid"),
    ("eigh", torvelin.eigh, "ql"),
    ("eigvalsh", torvelin.eigvalsh, "hybrid"),
    ("eigvalsh", torvelin.eigvalsh, "ql"),
]


@pytest.mark.parametrize("name, function, method", ITERATIVE)
def test_no_convergence_raises_linalg_error_with_count_and_first_index(name, function, method):
    with pytest.raises(np.linalg.LinAlgError) as raised:
        function(STACK_WITH_NAN, method=method)
    assert f"torvelin.{name}: 2 of 20 matrices did not converge" in str(raised.value)
    assert "the first at index (1, 2)" in str(raised.value)
    assert "check=False" in str(raised.value)
    assert raised.value.count == 2 and raised.value.index == (1, 2)


def test_no_convergence_of_a_single_matrix_names_the_empty_index():
    with pytest.raises(np.linalg.LinAlgError, match=r"1 of 1 matrix did not converge.* index \(\)"):
        torvelin.eigh(np.full((3, 3), np.nan))


@pytest.mark.parametrize("name, function, method", ITERATIVE)
def test_check_false_returns_the_status_and_keeps_the_other_results(name, function, method):
    *outputs, status = function(STACK_WITH_NAN, method=method, check=False)
    expected_status = np.zeros((4, 5), np.int32)
    for index in FAILING:
        expected_status[index] = -1
    np.testing.assert_array_equal(status, expected_status)
    assert status.dtype == np.int32

    clean = function(STACK, method=method)
    clean = clean if isinstance(clean, tuple) else (clean,)
    converged = status == 0
    for output, expected in zip(outputs, clean, strict=True):
        np.testing.assert_array_equal(output[converged], expected[converged])


def test_check_false_on_success_gives_zero_status():
    w, v, status = torvelin.eigh(STACK, check=False)
    assert not status.any()
    w_only, status = torvelin.eigvalsh(STACK, check=False)
    assert not status.any()


@pytest.mark.parametrize("entry", [(0, 0), (1, 1), (0, 2), (1, 2)])
def test_nan_gives_nan_eigenvalues_from_the_analytic_method_without_error(entry):
    a = np.eye(3, dtype=np.complex128)
    a[entry] = np.nan
    w, status = torvelin.eigvalsh(a, check=False)
    assert np.isnan(w).all() and status == 0
    assert np.isnan(torvelin.eigvalsh(a)).all()


def test_nan_is_a_failure_of_the_iterative_methods_and_does_not_spread():
    assert torvelin.eigh(STACK_WITH_NAN, check=False)[2].sum() == -len(FAILING)
    for index in FAILING:
        a = STACK_WITH_NAN[index]
        for method in ["hybrid", "ql"]:
            with pytest.raises(np.linalg.LinAlgError):
                torvelin.eigh(a, method=method)


def test_nan_propagates_through_tridiagonalize_to_its_own_matrix_only():
    d, e, q = torvelin.tridiagonalize(STACK_WITH_NAN)
    has_nan = np.isnan(d).any(-1) | np.isnan(e).any(-1) | np.isnan(q).any((-2, -1))
    expected = np.zeros((4, 5), bool)
    for index in FAILING:
        expected[index] = True
    np.testing.assert_array_equal(has_nan, expected)
