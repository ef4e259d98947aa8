"""Outputs of 4 MiB and more on memory reused from released outputs."""
import numpy as np
import pytest

import torvelin
from matrices import random_hermitian

try:  # NumPy 2
    from numpy._core.multiarray import get_handler_name
except ImportError:
    from numpy.core.multiarray import get_handler_name

# 180 000 matrices: outputs on both sides of 4 MiB (statuses 0.7 MB, float32
# eigenvalues 2.2 MB, float64 ones 4.3 MB, eigenvectors 13 MB and more).
COUNT = 180_000
REUSED_AT_LEAST = 1 << 22
POOLED = "torvelin_reused_outputs"


def address(array):
    return array.__array_interface__["data"][0]


handler = get_handler_name  # the name of the memory handler that owns an array's data


@pytest.fixture(scope="module")
def stacks():
    complex_stack = random_hermitian(COUNT, seed=51)
    return {
        "complex128": complex_stack,
        "float64": random_hermitian(COUNT, seed=52, real=True),
        "complex64": complex_stack.astype(np.complex64),
    }


CALLS = [
    ("eigh", {}),
    ("eigh", {"check": False}),
    ("eigh", {"UPLO": "U", "threads": 4}),
    ("eigvalsh", {"check": False}),
    ("tridiagonalize", {}),
]


def outputs(function, a, options):
    result = getattr(torvelin, function)(a, **options)
    return (result,) if isinstance(result, np.ndarray) else tuple(result)


def reference(function, a, options):
    """The outputs solved in pieces whose outputs are all below 4 MiB."""
    pieces = [outputs(function, a[k:k + 10_000], options) for k in range(0, len(a), 10_000)]
    for piece in pieces:
        assert all(handler(x) != POOLED for x in piece)
    return [np.concatenate(parts) for parts in zip(*pieces)]


@pytest.mark.parametrize("dtype", ["complex128", "float64", "complex64"])
@pytest.mark.parametrize("function, options", CALLS)
def test_released_outputs_are_reused_and_written_whole(stacks, dtype, function, options):
    if function == "tridiagonalize" and dtype != "complex128":
        pytest.skip("tridiagonalize's outputs are double whatever the input")
    a = stacks[dtype]
    other = a[::-1].copy()  # other matrices, so that stale values would show
    first = outputs(function, a, options)
    large = [k for k, x in enumerate(first) if x.nbytes >= REUSED_AT_LEAST]
    if not large:
        pytest.skip("every output is below 4 MiB")
    assert [handler(x) == POOLED for x in first] == [k in large for k in range(len(first))]
    addresses = [address(first[k]) for k in large]
    del first
    second = outputs(function, other, options)
    assert [address(second[k]) for k in large] == addresses
    for x, y in zip(second, reference(function, other, options), strict=True):
        assert x.flags.owndata and x.flags.c_contiguous and x.flags.writeable
        np.testing.assert_array_equal(x, y)


def test_live_outputs_never_share_memory(stacks):
    a = stacks["complex128"]
    w, v = torvelin.eigh(a)
    expected_w, expected_v = w.copy(), v.copy()
    later = [torvelin.eigh(a[::-1].copy()) for _ in range(3)]
    arrays = [w, v] + [x for result in later for x in result]
    for i, x in enumerate(arrays):
        for y in arrays[i + 1:]:
            assert not np.shares_memory(x, y)
    np.testing.assert_array_equal(w, expected_w)
    np.testing.assert_array_equal(v, expected_v)


def test_only_the_outputs_take_the_reused_memory(stacks):
    # NumPy's own arrays made after a call, also one that raised, and small
    # outputs keep NumPy's memory.
    a = stacks["complex128"]
    w, v = torvelin.eigh(a)
    assert handler(w) == handler(v) == POOLED
    assert get_handler_name() != POOLED
    assert handler(np.empty(COUNT * 9, np.complex128)) != POOLED
    failing = a.copy()
    failing[7, 1, 0] = np.nan
    with pytest.raises(np.linalg.LinAlgError):
        torvelin.eigh(failing)
    assert get_handler_name() != POOLED
    small_w, small_v = torvelin.eigh(a[:100])
    assert handler(small_w) != POOLED and handler(small_v) != POOLED


def test_reused_outputs_resize_as_numpy_arrays_do(stacks):
    w = torvelin.eigvalsh(stacks["complex128"])
    expected = w[:1000].copy()
    for rows in [1000, 5 * COUNT, COUNT, 0]:
        w.resize((rows, 3), refcheck=False)
        assert w.shape == (rows, 3)
        np.testing.assert_array_equal(w[:min(rows, 1000)], expected[:rows])
    del w
    assert torvelin.eigvalsh(stacks["complex128"]).shape == (COUNT, 3)
