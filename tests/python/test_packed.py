"""torvelin.eigh_packed and eigvalsh_packed: the bits of torvelin.eigh and
eigvalsh on the assembled (..., 3, 3) stack, for every layout, dtype, storage
of the components and option; the failures and the argument errors."""
import numpy as np
import pytest

import torvelin
from matrices import random_hermitian

# Entry (i, j) of component k, per layout.
ENTRIES = {"upper": [(0, 0), (0, 1), (0, 2), (1, 1), (1, 2), (2, 2)],
           "lower": [(0, 0), (1, 0), (1, 1), (2, 0), (2, 1), (2, 2)]}
UPLO = {"upper": "U", "lower": "L"}
BATCH = (13, 77)  # 1001 matrices: neither chunks of 128 nor lane blocks divide it


def special_matrices():
    """Matrices for the routes beyond the closed form: repeated and clustered
    eigenvalues, rank one, diagonal, graded, tiny and huge scales."""
    v = np.array([1.0, 2.0 - 1.0j, 0.5j]) / np.sqrt(6.25)
    matrices = [
        np.eye(3), 2 * np.eye(3) + 1e-17 * np.ones((3, 3)), np.outer(v, v.conj()),
        np.diag([3.0, -1.0, 2.0]), np.diag([1e200, 1.0, 1e-200]) + 1e-100 * np.ones((3, 3)),
        1e-300 * random_hermitian(1, seed=5)[0], 1e300 * random_hermitian(1, seed=6)[0],
        np.array([[1, 1e-9, 0], [1e-9, 1, 1e-9], [0, 1e-9, 1]], complex),
    ]
    return np.array(matrices, complex)


def assembled_matrices():
    stack = random_hermitian(int(np.prod(BATCH)), seed=26)
    specials = special_matrices()
    stack[::97][:len(specials)] = specials
    stack[[400, 700], 2, 1] = np.nan  # two failures in different chunks
    stack[[400, 700], 1, 2] = np.nan
    stack[..., range(3), range(3)] = stack[..., range(3), range(3)].real
    return stack.reshape(BATCH + (3, 3))


STACK = assembled_matrices()


def stack_of(dtype):
    """STACK in dtype; the real dtypes take the real parts."""
    stack = STACK if np.dtype(dtype).kind == "c" else STACK.real
    with np.errstate(over="ignore"):  # the huge matrix becomes infinite in single
        return np.ascontiguousarray(stack.astype(dtype))


def components_of(stack, layout):
    return [stack[..., i, j] for i, j in ENTRIES[layout]]


def stored(components, storage):
    """The components as the storage holds them, and the keywords of the call."""
    if storage == "six arrays":
        return [np.ascontiguousarray(c) for c in components], {}
    if storage == "records, axis -1":
        return np.stack(components, axis=-1), {}
    if storage == "components first, axis 0":
        return np.stack(components, axis=0), {"axis": 0}
    if storage == "orders mixed":
        # C- and Fortran-ordered components: the axes merge for some only.
        return [np.asfortranarray(c) if k % 2 else np.ascontiguousarray(c)
                for k, c in enumerate(components)], {}
    if storage == "strided and reversed":
        # Every other row reversed, every third column, of larger arrays:
        # axes that cannot be merged into one stride.
        arrays = []
        for c in components:
            big = np.zeros((2 * c.shape[0], 3 * c.shape[1]), c.dtype)
            big[::-2, 1::3] = c
            arrays.append(big[::-2, 1::3])
        return arrays, {}
    raise AssertionError(storage)


def same_bits(x, y):
    x, y = np.ascontiguousarray(x), np.ascontiguousarray(y)
    return x.dtype == y.dtype and x.shape == y.shape and np.array_equal(
        x.view(np.uint8), y.view(np.uint8))


REQUESTS = [
    ("eigvalsh", {}),
    ("eigvalsh", {"descending": True}),
    ("eigh", {}),
    ("eigh", {"descending": True}),
    ("eigh", {"vectors": "smallest"}),
    ("eigh", {"vectors": "largest"}),
    ("eigh", {"vectors": "largest", "descending": True, "threads": 3}),
]


@pytest.mark.parametrize("storage", ["six arrays", "records, axis -1",
                                     "components first, axis 0", "strided and reversed",
                                     "orders mixed"])
@pytest.mark.parametrize("dtype", [np.float64, np.float32, np.complex128, np.complex64])
@pytest.mark.parametrize("layout", ["upper", "lower"])
def test_bits_of_the_assembled_stack(layout, dtype, storage):
    stack = stack_of(dtype)
    components, keywords = stored(components_of(stack, layout), storage)
    w, v, status = torvelin.eigh(stack, UPLO[layout], check=False)
    for function, options in REQUESTS:
        label = f"{function} {options}"
        if function == "eigvalsh":
            got, got_status = torvelin.eigvalsh_packed(components, layout, check=False,
                                                       **keywords, **options)
            got_vectors = None
        else:
            got, got_vectors, got_status = torvelin.eigh_packed(
                components, layout, check=False, **keywords, **options)
        expected_w = torvelin.eigvalsh(stack, UPLO[layout], check=False)[0] \
            if function == "eigvalsh" else w
        descending = options.get("descending", False)
        assert same_bits(got, expected_w[..., ::-1] if descending else expected_w), label
        assert np.array_equal(got_status, status), label
        which = options.get("vectors", "all")
        if got_vectors is None:
            continue
        if which == "all":
            expected_v = v[..., ::-1] if descending else v
        else:
            expected_v = v[..., :, 0 if which == "smallest" else 2]
        assert same_bits(got_vectors, expected_v), label


def test_one_array_of_records_in_diffusion_order():
    # diag(1, 2, 4) turned about z by 90 degrees: Dxx = 2, Dyy = 1, Dzz = 4,
    # in the lower order Dxx, Dxy, Dyy, Dxz, Dyz, Dzz.
    tensors = np.array([[2, 0, 1, 0, 0, 4], [1, 0, 2, 0, 0, 4]], np.float32)
    w = torvelin.eigvalsh_packed(tensors, "lower", descending=True)
    assert w.dtype == np.float32
    assert np.array_equal(w, [[4, 2, 1], [4, 2, 1]])
    w, v = torvelin.eigh_packed(tensors, "lower", vectors="largest")
    assert np.array_equal(np.abs(v), [[0, 0, 1], [0, 0, 1]])


def test_complex_diagonal_imaginary_parts_are_ignored():
    stack = stack_of(np.complex128)
    components = components_of(stack, "upper")
    components[3] = components[3] + 1j  # the diagonal component a11
    components[0] = components[0].copy()
    components[0].imag = np.nan  # a00: ignored, not a failure
    w, v, status = torvelin.eigh_packed(components, check=False)
    expected = torvelin.eigh(stack, "U", check=False)
    assert same_bits(w, expected[0]) and same_bits(v, expected[1])
    assert np.array_equal(status, expected[2])


def test_dtypes_follow_eigh():
    for dtype, values, vectors in [(np.int32, np.float64, np.float64),
                                   (np.bool_, np.float64, np.float64),
                                   (np.float32, np.float32, np.float32),
                                   (np.complex64, np.float32, np.complex64),
                                   (np.dtype(">f8"), np.float64, np.float64)]:
        components = [np.ones(4, dtype)] * 6
        w, v = torvelin.eigh_packed(components)
        assert (w.dtype, v.dtype) == (np.dtype(values), np.dtype(vectors)), dtype
    # Mixed dtypes are promoted as NumPy promotes them.
    mixed = [np.ones(2, np.float32)] * 3 + [np.ones(2, np.complex64)] * 3
    assert torvelin.eigh_packed(mixed)[1].dtype == np.complex64


def test_shapes():
    scalars = (2.0, 0.0, 0.0, 3.0, 0.0, 1.0)
    w, v = torvelin.eigh_packed(scalars)
    assert w.shape == (3,) and v.shape == (3, 3)
    assert np.array_equal(w, [1, 2, 3])
    w, v = torvelin.eigh_packed([np.zeros((0, 5))] * 6, vectors="smallest")
    assert w.shape == (0, 5, 3) and v.shape == (0, 5, 3)
    # Broadcast (stride 0) components are read in place.
    a00 = np.broadcast_to(np.float64(1.0), (4, 4))
    w = torvelin.eigvalsh_packed([a00, a00 * 0, a00 * 0, a00, a00 * 0, a00])
    assert np.array_equal(w, np.ones((4, 4, 3)))


def test_failures_name_the_first_index():
    stack = stack_of(np.float64)
    components = components_of(stack, "upper")
    with pytest.raises(np.linalg.LinAlgError, match=r"2 of 1001 matrices failed, the first "
                       r"at index \(5, 15\) with status non-finite-input") as raised:
        torvelin.eigvalsh_packed(components, threads=2)
    assert raised.value.index == (5, 15) and raised.value.count == 2
    assert raised.value.status == torvelin.STATUS_NON_FINITE_INPUT


@pytest.mark.parametrize("call, error, message", [
    (lambda: torvelin.eigvalsh_packed([np.ones(3)] * 5), ValueError,
     "six arrays .* got a sequence of 5"),
    (lambda: torvelin.eigh_packed([np.ones(3)] * 7), ValueError, "got a sequence of 7"),
    (lambda: torvelin.eigvalsh_packed([np.ones(3)] * 5 + [np.ones(4)]), ValueError,
     "must have one shape"),
    (lambda: torvelin.eigvalsh_packed([np.ones(3)] * 6, "diagonal"), ValueError,
     "layout must be 'upper'"),
    (lambda: torvelin.eigvalsh_packed(np.ones((4, 6)), axis=2), ValueError,
     "axis 2 is out of bounds"),
    (lambda: torvelin.eigvalsh_packed(np.ones((4, 6)), axis=0), ValueError,
     "must have length 6"),
    (lambda: torvelin.eigvalsh_packed(np.ones((4, 6)), axis=1.0), TypeError,
     "axis must be an integer"),
    (lambda: torvelin.eigh_packed([np.ones(3)] * 6, vectors="middle"), ValueError,
     "vectors must be 'all', 'smallest' or 'largest'"),
    (lambda: torvelin.eigh_packed([np.ones(3)] * 6, descending=1), TypeError,
     "descending must be True or False"),
    (lambda: torvelin.eigh_packed([np.ones(3)] * 6, threads=-1), ValueError,
     "threads must be a count"),
    (lambda: torvelin.eigh_packed([np.ones(3, np.float16)] * 6), TypeError,
     "float16 is unsupported"),
])
def test_bad_arguments(call, error, message):
    with pytest.raises(error, match=message):
        call()
