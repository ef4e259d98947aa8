"""Shapes, dtypes, strides and the parts of the input that are read."""
import numpy as np
import pytest

import torvelin
from matrices import random_hermitian

A = random_hermitian(24, seed=21)


def results(a, **options):
    """Every output of every function and method on a."""
    return [
        *torvelin.eigh(a, check=False, **options),
        *torvelin.eigh(a, method="ql", check=False, **options),
        *torvelin.eigvalsh(a, check=False, **options),
        *torvelin.eigvalsh(a, method="hybrid", check=False, **options),
        *torvelin.tridiagonalize(a, check=False, **options),
    ]


def assert_same_results(a, b):
    for x, y in zip(results(a), results(b), strict=True):
        np.testing.assert_array_equal(x, y)


@pytest.mark.parametrize("batch_shape", [(), (0,), (1,), (2, 0), (2, 4), (2, 1, 3)])
def test_output_shapes_follow_the_input(batch_shape):
    count = int(np.prod(batch_shape))
    a = A[:count].reshape(batch_shape + (3, 3))
    w, v, status = torvelin.eigh(a, check=False)
    assert (w.shape, v.shape, status.shape) == (batch_shape + (3,), batch_shape + (3, 3), batch_shape)
    assert torvelin.eigvalsh(a).shape == batch_shape + (3,)
    d, e, q = torvelin.tridiagonalize(a)
    assert (d.shape, e.shape, q.shape) == (batch_shape + (3,), batch_shape + (2,), batch_shape + (3, 3))
    for x, y in zip(results(a), results(A[:count])):
        np.testing.assert_array_equal(x.reshape(y.shape), y)


def test_single_matrix_gives_what_a_stack_of_one_gives():
    for single, stacked in zip(results(A[0]), results(A[:1])):
        np.testing.assert_array_equal(single, stacked[0])


def test_outputs_are_new_c_contiguous_arrays_and_the_input_is_untouched():
    a = A.copy()
    outputs = results(a)
    np.testing.assert_array_equal(a, A)
    expected_dtypes = [np.float64, np.complex128, np.int32] * 2 + [np.float64, np.int32] * 2 + [
        np.float64, np.float64, np.complex128, np.int32]
    for output, dtype in zip(outputs, expected_dtypes, strict=True):
        assert output.dtype == dtype
        assert output.flags.c_contiguous and output.flags.writeable and output.flags.owndata
        assert not np.shares_memory(output, a)


def values_of(results):
    """The outputs as complex128 values, for comparisons across dtypes."""
    return [np.asarray(x).astype(np.complex128) for x in results]


# Real input is solved as complex with zero imaginary parts: the same
# values, the eigenvectors returned real (their imaginary parts are zero).
@pytest.mark.parametrize("dtype", [np.float64, np.int64, np.int32, np.uint8, bool, ">f8"])
def test_real_input_is_read_as_complex_with_zero_imaginary_parts(dtype):
    a = np.round(A.real * 50).astype(dtype)
    for x, y in zip(values_of(results(a)), values_of(results(a.astype(np.complex128))),
                    strict=True):
        np.testing.assert_array_equal(x, y)


@pytest.mark.parametrize("dtype", [">c16"])
def test_other_complex_input_is_converted(dtype):
    a = A.astype(dtype)
    assert_same_results(a, a.astype(np.complex128))


def test_nested_lists_are_accepted():
    assert_same_results(A[0].tolist(), A[0])
    assert_same_results([[1, 0, 0], [0, 2, 0], [0, 0, 3]], np.diag([1.0, 2.0, 3.0]))


def unaligned(a):
    """a copied to an address one byte off the alignment of its elements."""
    buffer = np.empty(a.nbytes + 1, np.uint8)
    view = buffer[1:].view(a.dtype).reshape(a.shape)
    view[...] = a
    assert not view.flags.aligned
    return view


BIG = random_hermitian(40, seed=22)
WIDE = np.zeros((8, 5, 6), np.complex128)
WIDE[:, 1:4, 2:5] = A[:8]

VIEWS = {
    "every other matrix": A[::2],
    "reversed": A[::-1],
    "fortran order": np.asfortranarray(A),
    "transposed matrices of the conjugate": np.swapaxes(np.conj(A).copy(), -1, -2),
    "2-D batch": BIG.reshape(5, 8, 3, 3),
    "2-D batch reversed": BIG.reshape(5, 8, 3, 3)[::-1, ::-1],  # one negative stride
    "2-D batch, every other column": BIG.reshape(5, 8, 3, 3)[:, ::2],  # one stride
    "batch axes swapped": np.swapaxes(BIG.reshape(5, 8, 3, 3), 0, 1),  # copied
    "window of wider matrices": WIDE[:, 1:4, 2:5],
    "broadcast": np.broadcast_to(A[3], (4, 3, 3)),
    "reversed rows and columns": A[:, ::-1, ::-1],
    "real part of a complex array": A.real,
    "unaligned complex": unaligned(A),
    "unaligned real": unaligned(A.real.copy()),
}


@pytest.mark.parametrize("view", VIEWS.keys())
def test_non_contiguous_input_gives_the_results_of_a_copy_and_of_each_matrix_alone(view):
    a = VIEWS[view]
    assert_same_results(a, np.ascontiguousarray(a))
    stacked = results(a)
    for index in np.ndindex(a.shape[:-2]):
        for whole, alone in zip(stacked, results(a[index]), strict=True):
            np.testing.assert_array_equal(whole[index], alone)


STRICTLY_LOWER = np.tril(np.ones((3, 3), bool), -1)
UNREAD = {"L": STRICTLY_LOWER.T, "U": STRICTLY_LOWER, "l": STRICTLY_LOWER.T, "u": STRICTLY_LOWER}


# complex64 and float32 are converted a block at a time by the module, which
# must keep the triangle read.
@pytest.mark.parametrize("dtype", [np.complex128, np.complex64, np.float64, np.float32])
@pytest.mark.parametrize("uplo", UNREAD.keys())
@pytest.mark.parametrize("junk", [np.nan, np.inf, 1e300, 7 - 7j])
def test_the_other_triangle_is_never_read(uplo, junk, dtype):
    given = (A if np.issubdtype(dtype, np.complexfloating) else A.real).astype(dtype)
    if junk == 1e300:
        junk = np.finfo(dtype).max  # 1e300 itself for the double dtypes
    a = given.copy()
    a[:, UNREAD[uplo]] = junk if np.issubdtype(dtype, np.complexfloating) else np.real(junk)
    for x, y in zip(results(a, UPLO=uplo), results(given, UPLO=uplo), strict=True):
        np.testing.assert_array_equal(x, y)


def test_diagonal_imaginary_parts_are_ignored_with_the_lower_triangle():
    a = A + 0.5j * np.eye(3)
    for x, y in zip(results(a, UPLO="L"), results(A, UPLO="L"), strict=True):
        np.testing.assert_array_equal(x, y)


# For exactly Hermitian input both triangles give the same bits, also for
# real input and for input built as x + x^H (zero imaginary parts +0 in
# both triangles).
@pytest.mark.parametrize("a", [A, A.real.copy(), A.real + 0j], ids=["complex", "real", "real+0j"])
def test_both_triangles_give_the_same_bits_for_hermitian_input(a):
    for x, y in zip(results(a, UPLO="L"), results(a, UPLO="U"), strict=True):
        np.testing.assert_array_equal(x, y)
        assert np.array_equal(np.signbit(np.real(x)), np.signbit(np.real(y)))
