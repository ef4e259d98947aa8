"""out=: results written into the caller's arrays, of any strides, checked
as NumPy checks its own out= arguments."""
import re
import tracemalloc

import numpy as np
import pytest

import torvelin
from matrices import random_hermitian

A = random_hermitian(20, seed=51).reshape(4, 5, 3, 3)
A[1, 2, 1, 0] = np.nan  # a failed matrix: check=False still writes every output
BATCH = A.shape[:-2]

# function, options, and the (name, dtype, trailing shape) of each output.
CALLS = {
    "eigh": (torvelin.eigh, {}, [("w", np.float64, (3,)), ("v", np.complex128, (3, 3))]),
    "eigh check=False": (torvelin.eigh, {"check": False, "method": "ql", "sort": False},
                         [("w", np.float64, (3,)), ("v", np.complex128, (3, 3)),
                          ("status", np.int32, ())]),
    "eigvalsh": (torvelin.eigvalsh, {}, [("w", np.float64, (3,))]),
    "eigvalsh check=False": (torvelin.eigvalsh, {"check": False},
                             [("w", np.float64, (3,)), ("status", np.int32, ())]),
    "tridiagonalize": (torvelin.tridiagonalize, {},
                       [("d", np.float64, (3,)), ("e", np.float64, (2,)),
                        ("q", np.complex128, (3, 3))]),
    "tridiagonalize check=False": (torvelin.tridiagonalize, {"check": False},
                                   [("d", np.float64, (3,)), ("e", np.float64, (2,)),
                                    ("q", np.complex128, (3, 3)), ("status", np.int32, ())]),
    # Outputs of other dtypes than the layer's: rounded into the out= arrays.
    "eigh float32": (lambda a, **options: torvelin.eigh(a.astype(np.complex64), **options), {},
                     [("w", np.float32, (3,)), ("v", np.complex64, (3, 3))]),
    "eigh real check=False": (lambda a, **options: torvelin.eigh(a.real.copy(), **options),
                              {"check": False},
                              [("w", np.float64, (3,)), ("v", np.float64, (3, 3)),
                               ("status", np.int32, ())]),
    "eigvalsh float32": (lambda a, **options: torvelin.eigvalsh(a.real.astype(np.float32),
                                                                **options), {},
                         [("w", np.float32, (3,))]),
}
CLEAN = np.where(np.isnan(A), 0, A)  # for the calls that raise on NaN


def junk(shape, dtype):
    return np.full(shape, 7, dtype)


# Arrays of a given shape laid out in memory in several ways.
LAYOUTS = {
    "contiguous": junk,
    "every other element": lambda shape, dtype: junk(shape[:-1] + (2 * shape[-1],), dtype)[
        ..., ::2],
    "reversed": lambda shape, dtype: junk(shape, dtype)[(slice(None, None, -1),) * len(shape)],
    "unaligned": lambda shape, dtype: np.frombuffer(
        bytearray(int(np.prod(shape)) * np.dtype(dtype).itemsize + 1), dtype, offset=1,
        count=int(np.prod(shape))).reshape(shape),
    # The batch axes contiguous, the axes of each vector or matrix not.
    "last axis reversed": lambda shape, dtype: (
        junk(shape, dtype)[..., ::-1] if len(shape) > len(BATCH) else junk(shape, dtype)),
    "matrix rows reversed": lambda shape, dtype: (
        junk(shape, dtype)[..., ::-1, :] if shape[-2:] == (3, 3) else junk(shape, dtype)),
    # Batch axes that no single stride walks: filled through a copy.
    "fortran order": lambda shape, dtype: np.asfortranarray(junk(shape, dtype)),
    "window of a wider batch": lambda shape, dtype: junk((4, 10) + shape[2:], dtype)[:, 3:8],
}


def outputs(call, layout):
    _, _, shapes = CALLS[call]
    return tuple(LAYOUTS[layout](BATCH + trailing, dtype) for _, dtype, trailing in shapes)


@pytest.mark.parametrize("layout", LAYOUTS.keys())
@pytest.mark.parametrize("call", CALLS.keys())
def test_out_arrays_are_returned_holding_the_bits_of_new_outputs(call, layout):
    function, options, _ = CALLS[call]
    a = A if "check=False" in call else CLEAN
    out = outputs(call, layout)
    expected = function(a, **options)
    returned = function(a, **options, out=out if len(out) > 1 else out[0])
    if len(out) == 1:
        expected, returned = (expected,), (returned,)
    assert len(returned) == len(out)
    for given, result, wanted in zip(out, returned, expected, strict=True):
        assert result is given
        np.testing.assert_array_equal(given, wanted)


def test_single_output_may_be_given_as_a_tuple_of_one():
    w = np.empty(BATCH + (3,))
    assert torvelin.eigvalsh(CLEAN, out=(w,)) is w


def test_disjoint_outputs_may_share_one_buffer():
    buffer = junk(BATCH + (5,), np.float64)
    d, e, q = torvelin.tridiagonalize(CLEAN, out=(buffer[..., :3], buffer[..., 3:],
                                                  junk(BATCH + (3, 3), np.complex128)))
    for x, y in zip((d, e, q), torvelin.tridiagonalize(CLEAN), strict=True):
        np.testing.assert_array_equal(x, y)


def test_outputs_interleaved_with_the_input_are_written():
    # Matrices and eigenvectors alternate in one buffer: no element shared,
    # although each spans the other's bytes.
    buffer = np.empty(BATCH + (2, 3, 3), np.complex128)
    buffer[..., 0, :, :] = CLEAN
    a, v = buffer[..., 0, :, :], buffer[..., 1, :, :]
    w = np.empty(BATCH + (3,))
    expected = torvelin.eigh(CLEAN)
    assert torvelin.eigh(a, out=(w, v)).eigenvectors is v
    np.testing.assert_array_equal(w, expected.eigenvalues)
    np.testing.assert_array_equal(v, expected.eigenvectors)
    np.testing.assert_array_equal(a, CLEAN)


@pytest.mark.parametrize("layout", ["contiguous", "every other element", "reversed"])
def test_out_arrays_walked_by_one_stride_are_written_in_place(layout):
    a = random_hermitian(20_000, seed=52)
    w = LAYOUTS[layout]((len(a), 3), np.float64)
    v = LAYOUTS[layout]((len(a), 3, 3), np.complex128)
    tracemalloc.start()
    try:
        torvelin.eigh(a, out=(w, v))
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    assert peak < v.nbytes / 10  # v alone is 5.8 MB


W = np.zeros(BATCH + (3,))
V = np.empty(BATCH + (3, 3), np.complex128)
STATUS = np.empty(BATCH, np.int32)
READ_ONLY = np.empty(BATCH + (3,))
READ_ONLY.flags.writeable = False
SHARED = np.empty(BATCH + (3, 3), np.complex128)  # w inside v's memory
INPUT = A.copy()  # and inside the input's
as_strided = np.lib.stride_tricks.as_strided
# Outputs whose elements overlap one another: each matrix's w[1] is the next
# one's w[0]; every matrix of a row given one place; one status for all.
W_SLIDING = as_strided(np.zeros(64), BATCH + (3,), (5 * 8, 8, 8))
V_ROWS_SHARED = as_strided(V, strides=(V.strides[0], 0) + V.strides[2:])
STATUS_SHARED = as_strided(STATUS, strides=(0, 0))


@pytest.mark.parametrize("function, options, out, error, message", [
    ("eigh", {}, W, TypeError, "out must be a tuple (w, v) of arrays, got an object of type "
     "ndarray"),
    ("eigh", {}, [W, V], TypeError, "out must be a tuple (w, v) of arrays, got an object of "
     "type list"),
    ("eigh", {}, (W,), ValueError, "out must be a tuple (w, v) of arrays, got a tuple of length 1"),
    ("eigh", {"check": False}, (W, V), ValueError,
     "out must be a tuple (w, v, status) of arrays, got a tuple of length 2"),
    ("eigh", {}, (W, V.tolist()), TypeError,
     "out[1] (v) must be a numpy.ndarray, got an object of type list"),
    ("eigh", {}, (W.astype(np.float32), V), TypeError,
     "out[0] (w) must have dtype float64 (native byte order), got float32"),
    ("eigh", {}, (W.astype(">f8"), V), TypeError,
     "out[0] (w) must have dtype float64 (native byte order), got >f8"),
    ("eigh", {"check": False}, (W, V, STATUS.astype(np.int64)), TypeError,
     "out[2] (status) must have dtype int32 (native byte order), got int64"),
    ("eigh", {}, (W[0], V), ValueError, "out[0] (w) must have shape (4, 5, 3), got (5, 3)"),
    ("eigh", {}, (W, V[..., :2]), ValueError,
     "out[1] (v) must have shape (4, 5, 3, 3), got (4, 5, 3, 2)"),
    ("eigh", {}, (READ_ONLY, V), ValueError, "out[0] (w) is read-only"),
    ("eigh", {}, (SHARED.real[..., 0], SHARED), ValueError, "out[0] (w) and out[1] (v) overlap"),
    ("eigh", {}, (W, INPUT), ValueError, "out[1] (v) overlaps the input a"),
    ("eigh", {}, (INPUT.imag[..., 2], V), ValueError, "out[0] (w) overlaps the input a"),
    ("eigvalsh", {}, (W, STATUS), ValueError,
     "out must be an array w or a tuple (w,) of arrays, got a tuple of length 2"),
    ("eigvalsh", {"check": False}, W, TypeError,
     "out must be a tuple (w, status) of arrays, got an object of type ndarray"),
    ("eigvalsh", {}, READ_ONLY, ValueError, "out (w) is read-only"),
    ("eigvalsh", {"check": False}, (W, STATUS[0]), ValueError,
     "out[1] (status) must have shape (4, 5), got (5,)"),
    ("tridiagonalize", {}, (W, W.copy(), V), ValueError,
     "out[1] (e) must have shape (4, 5, 2), got (4, 5, 3)"),
    ("tridiagonalize", {}, (W, W[..., :2], V), ValueError, "out[0] (d) and out[1] (e) overlap"),
    ("eigvalsh", {}, W_SLIDING, ValueError, "out (w) has elements that overlap one another"),
    ("eigh", {}, (W, V_ROWS_SHARED), ValueError,
     "out[1] (v) has elements that overlap one another"),
    ("eigh", {"check": False}, (W, V, STATUS_SHARED), ValueError,
     "out[2] (status) has elements that overlap one another"),
    ("tridiagonalize", {}, (W, W[..., :2].copy(), as_strided(V, strides=(0,) + V.strides[1:])),
     ValueError, "out[2] (q) has elements that overlap one another"),
])
def test_bad_out_raises_naming_the_output_and_the_fault(function, options, out, error, message):
    arrays = [x for x in (out if isinstance(out, tuple) else (out,)) if isinstance(x, np.ndarray)]
    before = [x.copy() for x in arrays]
    with pytest.raises(error, match=re.escape(f"torvelin.{function}: {message}") + "$"):
        getattr(torvelin, function)(INPUT, **options, out=out)
    for x, y in zip(arrays, before, strict=True):
        np.testing.assert_array_equal(x, y)  # checked before anything is written
