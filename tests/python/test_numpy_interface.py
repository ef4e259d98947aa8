"""numpy.linalg's interface: UPLO, output dtypes, named results, subclasses,
other sizes, and errors that name the argument."""
import inspect
import re
import warnings

import numpy as np
import pytest

import torvelin
from matrices import random_hermitian

A = random_hermitian(30, seed=61)
REAL = random_hermitian(30, seed=62, real=True)


# numpy.linalg's output dtypes: (input dtype, eigenvalues, eigenvectors).
DTYPES = [
    (np.complex128, np.float64, np.complex128),
    (np.complex64, np.float32, np.complex64),
    (">c16", np.float64, np.complex128),
    (np.float64, np.float64, np.float64),
    (np.float32, np.float32, np.float32),
    (">f8", np.float64, np.float64),
    (np.int8, np.float64, np.float64),
    (np.int64, np.float64, np.float64),
    (np.uint64, np.float64, np.float64),
    (bool, np.float64, np.float64),
]


@pytest.mark.parametrize("dtype, values_dtype, vectors_dtype", DTYPES,
                         ids=[str(np.dtype(row[0])) for row in DTYPES])
def test_output_dtypes_are_those_of_numpy_linalg(dtype, values_dtype, vectors_dtype):
    a = (A if np.dtype(dtype).kind == "c" else np.round(REAL * 3)).astype(dtype)
    w, v = torvelin.eigh(a)
    assert (w.dtype, v.dtype) == (values_dtype, vectors_dtype)
    assert torvelin.eigvalsh(a).dtype == values_dtype
    w, v, status = torvelin.eigh(a, check=False)
    assert (w.dtype, v.dtype, status.dtype) == (values_dtype, vectors_dtype, np.int32)
    expected_w, expected_v = np.linalg.eigh(a)
    assert (expected_w.dtype, expected_v.dtype) == (values_dtype, vectors_dtype)


@pytest.mark.parametrize("single, double", [(np.float32, np.float64),
                                            (np.complex64, np.complex128)])
def test_single_precision_is_solved_in_double_and_rounded_once(single, double):
    a = (A if np.dtype(single).kind == "c" else REAL).astype(single)
    for options in [{}, {"method": "ql", "sort": False}, {"canonical_phase": True}]:
        w, v = torvelin.eigh(a, **options)
        w_double, v_double = torvelin.eigh(a.astype(double), **options)
        np.testing.assert_array_equal(w, w_double.astype(np.float32))
        np.testing.assert_array_equal(v, v_double.astype(single))
    for method in ["accurate", "analytic"]:
        np.testing.assert_array_equal(
            torvelin.eigvalsh(a, method=method),
            torvelin.eigvalsh(a.astype(double), method=method).astype(np.float32))


@pytest.mark.parametrize("options", [{}, {"method": "hybrid"}, {"method": "ql"},
                                     {"canonical_phase": True}, {"sort": False, "scale": False},
                                     {"UPLO": "U"}])
def test_real_input_gives_the_real_parts_of_the_complex_solution(options):
    # scaled into the window edges and beyond, so that every route is taken
    a = np.concatenate([REAL, REAL * 2.0**300, REAL * 2.0**-300, REAL + 1e6 * np.eye(3)])
    w, v = torvelin.eigh(a, **options)
    w_complex, v_complex = torvelin.eigh(a + 0j, **options)
    assert v.dtype == np.float64
    np.testing.assert_array_equal(w, w_complex)
    np.testing.assert_array_equal(v, v_complex.real)
    assert not np.any(v_complex.imag)


def test_results_are_named_tuples_that_unpack_like_tuples():
    result = torvelin.eigh(A)
    assert type(result).__name__ == "EighResult" and isinstance(result, tuple)
    assert result._fields == ("eigenvalues", "eigenvectors")
    w, v = result
    assert result.eigenvalues is w and result.eigenvectors is v and result[1] is v
    result = torvelin.eigh(A, check=False)
    assert result._fields == ("eigenvalues", "eigenvectors", "status")
    w, v, status = result
    assert result.status is status
    result = torvelin.eigvalsh(A, check=False)
    assert result._fields == ("eigenvalues", "status")
    assert isinstance(torvelin.eigvalsh(A), np.ndarray)
    result = torvelin.tridiagonalize(A)
    assert result._fields == ("diagonal", "off_diagonal", "transformation")
    assert torvelin.tridiagonalize(A, check=False)._fields[-1] == "status"
    assert torvelin.EighResult is type(torvelin.eigh(A))
    assert repr(torvelin.eigh(np.eye(3))).startswith("EighResult(eigenvalues=array(")


class Tagged(np.ndarray):
    pass


def matrix(a):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", PendingDeprecationWarning)
        return np.matrix(a)


pytestmark = pytest.mark.filterwarnings("ignore:the matrix subclass:PendingDeprecationWarning")

SUBCLASSES = {
    "matrix": matrix(REAL[0]),
    "ndarray subclass": A[:4].view(Tagged),
    "masked array": np.ma.array(A[:4], mask=np.arange(36).reshape(4, 3, 3) % 5 == 0),
    "masked array without a mask": np.ma.array(REAL[:2]),
    "nested list": A[0].tolist(),
}


@pytest.mark.parametrize("name", SUBCLASSES.keys())
def test_subclasses_and_masked_arrays_come_back_as_numpy_returns_them(name):
    a = SUBCLASSES[name]
    w, v = torvelin.eigh(a)
    expected_w, expected_v = np.linalg.eigh(a)
    assert (type(w), type(v)) == (type(expected_w), type(expected_v))
    assert type(torvelin.eigvalsh(a)) is type(np.linalg.eigvalsh(a))
    if isinstance(expected_v, np.ma.MaskedArray):
        np.testing.assert_array_equal(np.ma.getmaskarray(v), np.ma.getmaskarray(expected_v))
    np.testing.assert_allclose(np.asarray(w), np.asarray(expected_w), atol=1e-13)
    w, v, _ = torvelin.eigh(a, check=False)
    assert type(v) is type(expected_v)


@pytest.mark.parametrize("uplo", ["L", "l", "U", "u"])
def test_uplo_reads_the_triangle_numpy_reads(uplo):
    triangle = np.tril if uplo in "Ll" else np.triu
    only = triangle(A)
    np.testing.assert_allclose(torvelin.eigvalsh(only, uplo), np.linalg.eigvalsh(only, uplo),
                               atol=1e-14)
    np.testing.assert_allclose(torvelin.eigh(only, UPLO=uplo)[0], np.linalg.eigvalsh(A),
                               atol=1e-14)
    if uplo == "L":
        np.testing.assert_array_equal(torvelin.eigvalsh(only), torvelin.eigvalsh(only, "L"))


@pytest.mark.parametrize("uplo", ["lower", "upper", "X", "", None, 1, b"L"])
def test_bad_uplo_raises_value_error_naming_the_accepted_values(uplo):
    for function in (torvelin.eigh, torvelin.eigvalsh, torvelin.tridiagonalize):
        with pytest.raises(ValueError, match=r"UPLO must be 'L' .* or 'U' .*, got "):
            function(A, uplo)


# Other orders than 3 go to numpy.linalg with the same UPLO.
@pytest.mark.parametrize("shape", [(1, 1), (2, 2), (4, 4), (7, 5, 5), (0, 0), (3, 0, 0),
                                   (0, 2, 2)])
@pytest.mark.parametrize("uplo", ["L", "U"])
def test_other_sizes_give_numpy_linalg_results(shape, uplo):
    rng = np.random.default_rng(63)
    a = rng.normal(size=shape) + 1j * rng.normal(size=shape)
    a = np.tril(a) if uplo == "L" else np.triu(a)
    w, v = torvelin.eigh(a, uplo)
    expected_w, expected_v = np.linalg.eigh(a, uplo)
    np.testing.assert_array_equal(w, expected_w)
    np.testing.assert_array_equal(v, expected_v)
    assert type(torvelin.eigh(a, uplo)).__name__ == "EighResult"
    np.testing.assert_array_equal(torvelin.eigvalsh(a, UPLO=uplo), np.linalg.eigvalsh(a, uplo))
    assert type(torvelin.eigh(matrix(np.eye(2)))[1]) is np.matrix


@pytest.mark.parametrize("function, options, named", [
    (torvelin.eigh, {"method": "ql"}, "method is an option"),
    (torvelin.eigh, {"threads": 2, "check": False}, "threads, check are options"),
    (torvelin.eigh, {"canonical_phase": False}, "canonical_phase is an option"),
    (torvelin.eigvalsh, {"sort": True}, "sort is an option"),
    (torvelin.eigvalsh, {"out": None}, "out is an option"),
])
def test_torvelin_options_with_other_sizes_raise_naming_them(function, options, named):
    with pytest.raises(ValueError, match=re.escape(named) + r" for 3x3 matrices only; matrices "
                       r"of shape \(\.\.\., 4, 4\) go to numpy\.linalg\.eig"):
        function(np.eye(4), **options)


@pytest.mark.parametrize("call, message", [
    (lambda: torvelin.eigh(A, metod="ql"),
     "torvelin.eigh() got an unexpected keyword argument 'metod'; its arguments are a, UPLO, "
     "method, sort, threads, scale, check, canonical_phase, out"),
    (lambda: torvelin.eigvalsh(A, canonical_phase=True),
     "torvelin.eigvalsh() got an unexpected keyword argument 'canonical_phase'; its arguments "
     "are a, UPLO, method, sort, threads, scale, check, out"),
    (lambda: torvelin.tridiagonalize(A, method="ql"),
     "torvelin.tridiagonalize() got an unexpected keyword argument 'method'; its arguments are "
     "a, UPLO, threads, scale, check, out"),
    (lambda: torvelin.eigh(A, "L", "ql"),
     "torvelin.eigh() takes at most 2 positional arguments (a, UPLO) but 3 were given; the "
     "other options are keyword-only"),
    (lambda: torvelin.eigh(A, "L", UPLO="U"),
     "torvelin.eigh() got multiple values for argument 'UPLO'"),
    (lambda: torvelin.eigvalsh(UPLO="L"), "torvelin.eigvalsh() missing its argument 'a'"),
])
def test_argument_errors_name_the_argument_not_the_array(call, message):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value) == message


def test_every_option_by_keyword_and_tuple_unpacking_work():
    options = dict(method="hybrid", sort=False, threads=2, scale=True, check=False)
    w, v, status = torvelin.eigh(a=A, UPLO="U", canonical_phase=True, out=None, **options)
    expected = torvelin.eigh(A, "U", canonical_phase=True, **options)
    for x, y in zip((w, v, status), expected, strict=True):
        np.testing.assert_array_equal(x, y)


def test_signatures_are_numpy_linalg_ones_with_keyword_only_options():
    parameters = inspect.signature(torvelin.eigh).parameters
    assert list(parameters)[:2] == ["a", "UPLO"] and parameters["UPLO"].default == "L"
    assert all(p.kind is inspect.Parameter.KEYWORD_ONLY for p in list(parameters.values())[2:])
    assert list(inspect.signature(torvelin.eigvalsh).parameters)[:2] == ["a", "UPLO"]


@pytest.mark.parametrize("code, name", [(0, "ok"), (4, "inaccurate"), (5, "unknown"),
                                        (-1, "unknown"), (1000, "unknown")])
def test_status_name_of_codes_outside_the_arrays_is_unknown(code, name):
    assert torvelin.status_name(code) == name


def test_version_is_the_module_s_own():
    assert torvelin.__version__ == "2.2.0"


# tridiagonalize checks like eigh: LinAlgError by default, statuses with check=False.
@pytest.mark.parametrize("bad, status", [(np.nan, 1), (np.inf, 1), (None, 3)])
def test_tridiagonalize_raises_on_a_failed_matrix_unless_check_is_false(bad, status):
    a = A[:6].copy()
    if bad is None:
        a[4] = 0.9 * np.finfo(np.float64).max  # e[0] = 0.9 sqrt(2) DBL_MAX
    else:
        a[4, 2, 1] = a[4, 1, 2] = bad
    with pytest.raises(np.linalg.LinAlgError, match=r"torvelin\.tridiagonalize: 1 of 6 matrices "
                       rf"failed, the first at index \(4,\) with status "
                       rf"{torvelin.status_names[status]}; pass check=False") as raised:
        torvelin.tridiagonalize(a)
    assert (raised.value.count, raised.value.index, raised.value.status) == (1, (4,), status)
    d, e, q, statuses = torvelin.tridiagonalize(a, check=False)
    np.testing.assert_array_equal(statuses, [0, 0, 0, 0, status, 0])
    for x, y in zip((d, e, q), torvelin.tridiagonalize(A[:6]), strict=True):
        np.testing.assert_array_equal(np.delete(x, 4, 0), np.delete(y, 4, 0))
