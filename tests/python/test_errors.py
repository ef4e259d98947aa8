"""Wrong arguments, failed matrices and their statuses, and NaN input."""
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


# Shape errors are numpy.linalg's LinAlgError, with its words.
@pytest.mark.parametrize("function", FUNCTIONS.keys())
@pytest.mark.parametrize("value, message", [
    (np.zeros(()), "0-dimensional array given. Array must be at least two-dimensional"),
    (None, "0-dimensional array given. Array must be at least two-dimensional"),
    (np.zeros(3), "1-dimensional array given. Array must be at least two-dimensional"),
    (np.zeros(9), "1-dimensional array given. Array must be at least two-dimensional"),
    (np.zeros((3, 4)), "Last 2 dimensions of the array must be square, got shape (3, 4)"),
    (np.zeros((4, 3)), "Last 2 dimensions of the array must be square, got shape (4, 3)"),
    (np.zeros((3, 3, 2)), "Last 2 dimensions of the array must be square, got shape (3, 3, 2)"),
    (np.zeros((2, 3, 4)), "Last 2 dimensions of the array must be square, got shape (2, 3, 4)"),
], ids=lambda value: str(getattr(value, "shape", value)))
def test_wrong_shape_raises_linalg_error(function, value, message):
    with pytest.raises(np.linalg.LinAlgError, match=re.escape(f"torvelin.{function}: {message}")):
        FUNCTIONS[function](value)


# Only tridiagonalize has no other sizes (eigh and eigvalsh call numpy.linalg).
@pytest.mark.parametrize("shape", [(2, 2), (4, 4), (5, 0, 0), (2, 1, 1)])
def test_tridiagonalize_of_other_sizes_raises_value_error_naming_the_expected_shape(shape):
    message = f"torvelin.tridiagonalize: expected an array of shape (..., 3, 3), got shape {shape}"
    with pytest.raises(ValueError, match=re.escape(message)):
        torvelin.tridiagonalize(np.zeros(shape))


# The types numpy.linalg refuses, refused with its TypeError.
@pytest.mark.parametrize("function", FUNCTIONS.keys())
@pytest.mark.parametrize("values", [
    np.zeros((3, 3), np.float16),
    np.zeros((3, 3), np.longdouble),
    np.zeros((3, 3), np.clongdouble),
    np.zeros((3, 3), object),
    np.full((3, 3), "1"),
    np.zeros((3, 3), "datetime64[s]"),
], ids=lambda values: str(values.dtype))
def test_wrong_dtype_raises_type_error_naming_the_expected_types(function, values):
    with pytest.raises(TypeError, match=rf"torvelin\.{function}: array type {re.escape(str(values.dtype))} is "
                                        r"unsupported in linalg .* expected an array of "
                                        r"complex128 or float64 values, .* got dtype"):
        FUNCTIONS[function](values)
    if function != "tridiagonalize":
        with pytest.raises(TypeError):
            getattr(np.linalg, function)(values)


@pytest.mark.parametrize("function, method, expected", [
    (torvelin.eigh, "analytic", "'accurate', 'hybrid' or 'ql'"),
    (torvelin.eigh, "HYBRID", "'accurate', 'hybrid' or 'ql'"),
    (torvelin.eigvalsh, "qr", "'accurate', 'analytic', 'hybrid' or 'ql'"),
    (torvelin.eigvalsh, "", "'accurate', 'analytic', 'hybrid' or 'ql'"),
])
def test_unknown_method_raises_value_error_listing_the_methods(function, method, expected):
    with pytest.raises(ValueError, match=re.escape(f"method must be {expected}, got '{method}'")):
        function(np.eye(3), method=method)


THREADS = "threads must be a count >= 0 (0: all cores), got "
EIGH_METHODS = "method must be 'accurate', 'hybrid' or 'ql', got "


@pytest.mark.parametrize("function, keyword, value, error, message", [
    ("eigh", "threads", 2.0, TypeError, THREADS + "2.0"),
    ("eigvalsh", "threads", True, TypeError, THREADS + "True"),
    ("tridiagonalize", "threads", None, TypeError, THREADS + "None"),
    ("tridiagonalize", "threads", -1, ValueError, THREADS + "-1"),
    ("eigh", "threads", -2**70, ValueError, THREADS + str(-2**70)),
    ("eigh", "method", None, TypeError, EIGH_METHODS + "None"),
    ("eigh", "method", np.eye(3), TypeError, EIGH_METHODS + "an object of type ndarray"),
    ("eigvalsh", "method", b"ql", TypeError,
     "method must be 'accurate', 'analytic', 'hybrid' or 'ql', got b'ql'"),
    ("eigh", "sort", "no", TypeError, "sort must be True or False, got 'no'"),
    ("eigh", "sort", None, TypeError, "sort must be True or False, got None"),
    ("eigvalsh", "sort", 0, TypeError, "sort must be True or False, got 0"),
    ("eigvalsh", "scale", None, TypeError, "scale must be True or False, got None"),
    ("tridiagonalize", "scale", 1.0, TypeError, "scale must be True or False, got 1.0"),
    ("eigh", "check", None, TypeError, "check must be True or False, got None"),
    ("eigvalsh", "check", np.int64(0), TypeError, "check must be True or False, got 0"),
    ("eigh", "canonical_phase", "yes", TypeError,
     "canonical_phase must be True or False, got 'yes'"),
])
def test_wrong_keyword_value_names_the_argument_not_the_array(function, keyword, value, error,
                                                              message):
    with pytest.raises(error) as raised:
        FUNCTIONS[function](random_hermitian(1000), **{keyword: value})
    assert str(raised.value) == f"torvelin.{function}: {message}"


def test_numpy_scalars_and_huge_thread_counts_are_accepted():
    a = random_hermitian(10)
    expected = torvelin.eigh(a, sort=False, check=False)
    given = torvelin.eigh(a, sort=np.False_, check=np.bool_(False), threads=np.int32(2),
                          scale=np.True_, canonical_phase=np.False_)
    assert len(given) == 3  # check=False
    for x, y in zip(given, expected, strict=True):
        np.testing.assert_array_equal(x, y)
    np.testing.assert_array_equal(torvelin.eigvalsh(a, threads=2**100), torvelin.eigvalsh(a))


# A (4, 5) stack of matrices of which two hold NaN.
STACK = random_hermitian(20, seed=31).reshape(4, 5, 3, 3)
FAILING = [(1, 2), (3, 0)]
STACK_WITH_NAN = STACK.copy()
for index in FAILING:
    STACK_WITH_NAN[index][1, 0] = np.nan  # in the lower triangle, which is read

METHODS = [
    ("eigh", torvelin.eigh, "accurate"),
    ("eigh", torvelin.eigh, "hybrid"),
    ("eigh", torvelin.eigh, "ql"),
    ("eigvalsh", torvelin.eigvalsh, "accurate"),
    ("eigvalsh", torvelin.eigvalsh, "analytic"),
    ("eigvalsh", torvelin.eigvalsh, "hybrid"),
    ("eigvalsh", torvelin.eigvalsh, "ql"),
]


@pytest.mark.parametrize("name, function, method", METHODS)
def test_failure_raises_linalg_error_with_count_first_index_and_status(name, function, method):
    with pytest.raises(np.linalg.LinAlgError) as raised:
        function(STACK_WITH_NAN, method=method)
    assert str(raised.value) == (
        f"torvelin.{name}: 2 of 20 matrices failed, the first at index (1, 2) with status "
        "non-finite-input; pass check=False to get the status of every matrix instead")
    assert (raised.value.count, raised.value.index, raised.value.status) == (2, (1, 2), 1)


def test_failure_of_a_single_matrix_names_the_empty_index():
    with pytest.raises(np.linalg.LinAlgError, match=r"1 of 1 matrix failed, the first at index \(\) "):
        torvelin.eigh(np.full((3, 3), np.nan))


@pytest.mark.parametrize("name, function, method", METHODS)
def test_check_false_returns_the_status_and_keeps_the_other_results(name, function, method):
    *outputs, status = function(STACK_WITH_NAN, method=method, check=False)
    expected_status = np.zeros((4, 5), np.int32)
    for index in FAILING:
        expected_status[index] = torvelin.STATUS_NON_FINITE_INPUT
    np.testing.assert_array_equal(status, expected_status)
    assert status.dtype == np.int32

    clean = function(STACK, method=method)
    clean = clean if isinstance(clean, tuple) else (clean,)
    converged = status == 0
    for output, expected in zip(outputs, clean, strict=True):
        np.testing.assert_array_equal(output[converged], expected[converged])


DBL_MAX = np.finfo(np.float64).max
NAN_ENTRY = np.eye(3)
NAN_ENTRY[2, 1] = np.nan
INFINITE_DIAGONAL = np.diag([1.0, np.inf, 1.0])
OVERFLOWING = np.full((3, 3), 0.9 * DBL_MAX)  # largest eigenvalue 2.7 DBL_MAX
ITERATION_LIMIT = np.diag([0.0, 0.0, DBL_MAX])  # QL does not converge on it unscaled
ITERATION_LIMIT[1, 2] = ITERATION_LIMIT[2, 1] = DBL_MAX


@pytest.mark.parametrize("function, matrix, options, code, name", [
    ("eigh", np.eye(3), {}, 0, "ok"),
    ("eigvalsh", np.eye(3), {"method": "analytic"}, 0, "ok"),
    ("eigh", NAN_ENTRY, {}, 1, "non-finite-input"),
    ("eigh", INFINITE_DIAGONAL, {"method": "hybrid"}, 1, "non-finite-input"),
    ("eigvalsh", NAN_ENTRY, {"method": "analytic"}, 1, "non-finite-input"),
    ("eigh", OVERFLOWING, {}, 3, "non-finite-result"),
    ("eigh", OVERFLOWING, {"method": "hybrid"}, 3, "non-finite-result"),
    ("eigvalsh", OVERFLOWING, {}, 3, "non-finite-result"),
    ("eigvalsh", OVERFLOWING, {"method": "analytic"}, 3, "non-finite-result"),
    ("eigh", ITERATION_LIMIT, {"method": "ql", "scale": False}, 2, "iteration-limit"),
    ("eigvalsh", ITERATION_LIMIT, {"method": "ql", "scale": False}, 2, "iteration-limit"),
])
def test_statuses(function, matrix, options, code, name):
    status = getattr(torvelin, function)(matrix, check=False, **options)[-1]
    assert status.dtype == np.int32 and status == code
    assert torvelin.status_names[code] == torvelin.status_name(status) == name
    assert getattr(torvelin, "STATUS_" + name.upper().replace("-", "_")) == code
    if code == 0:
        getattr(torvelin, function)(matrix, **options)
    else:
        with pytest.raises(np.linalg.LinAlgError, match=f"with status {name};") as raised:
            getattr(torvelin, function)(matrix, **options)
        assert raised.value.status == code


def test_nan_propagates_through_tridiagonalize_to_its_own_matrix_only():
    d, e, q, status = torvelin.tridiagonalize(STACK_WITH_NAN, check=False)
    has_nan = np.isnan(d).any(-1) | np.isnan(e).any(-1) | np.isnan(q).any((-2, -1))
    expected = np.zeros((4, 5), bool)
    for index in FAILING:
        expected[index] = True
    np.testing.assert_array_equal(has_nan, expected)
    np.testing.assert_array_equal(status, expected * torvelin.STATUS_NON_FINITE_INPUT)
