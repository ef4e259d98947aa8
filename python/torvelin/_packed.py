"""torvelin.eigh_packed and torvelin.eigvalsh_packed: fields of 3x3 Hermitian
matrices given as their six independent components, read where they lie.

The arguments are checked here and the outputs allocated; the solving, its
threads and the single-precision conversions run in the extension
(_torvelin._solve_packed, python/packed.cpp) on libTorvelinSolve's packed
stacks, which give the bits of torvelin.eigh and eigvalsh on the assembled
(..., 3, 3) stack.
"""
import numbers

import numpy as np

from . import _torvelin

__all__ = ["eigh_packed", "eigvalsh_packed"]

LAYOUTS = {"upper": "(a00, a01, a02, a11, a12, a22)",
           "lower": "(a00, a10, a11, a20, a21, a22)"}
VECTORS = {"all": 0, "smallest": 1, "largest": 2}


def _flag(function, name, value):
    if not isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{function}: {name} must be True or False, got {value!r}")
    return bool(value)


def _threads(function, threads):
    if isinstance(threads, (bool, np.bool_)) or not isinstance(threads, numbers.Integral):
        raise TypeError(f"{function}: threads must be a count >= 0 (0: all cores), got "
                        f"{threads!r}")
    if threads < 0:
        raise ValueError(f"{function}: threads must be a count >= 0 (0: all cores), got "
                         f"{threads!r}")
    return int(min(threads, 2**31 - 1))


def _native(function, array):
    """array in a dtype the solver reads in place: float32, float64, complex64
    or complex128 in native byte order (integers and bool become float64, as
    torvelin.eigh converts them); other dtypes raise TypeError."""
    dtype = array.dtype
    if dtype.kind in "biu":
        return array.astype(np.float64)
    if (dtype.kind == "f" and dtype.itemsize in (4, 8)) or (
            dtype.kind == "c" and dtype.itemsize in (8, 16)):
        return array if dtype.isnative else array.astype(dtype.newbyteorder("="))
    raise TypeError(f"{function}: array type {dtype} is unsupported; expected components of "
                    "float32, float64, complex64 or complex128 values, an integer type or bool")


def _components(function, components, axis):
    """The six component arrays, of one shape and one dtype."""
    if isinstance(components, (list, tuple)):
        if len(components) != 6:
            raise ValueError(f"{function}: components must be six arrays (or one array with "
                             f"an axis of length 6), got a sequence of {len(components)}")
        arrays = [np.asarray(component) for component in components]
        shapes = {array.shape for array in arrays}
        if len(shapes) != 1:
            raise ValueError(f"{function}: the six components must have one shape, got shapes "
                             + ", ".join(str(array.shape) for array in arrays))
        dtype = np.result_type(*arrays)
        arrays = [array if array.dtype == dtype else array.astype(dtype) for array in arrays]
    else:
        array = np.asarray(components)
        if isinstance(axis, (bool, np.bool_)) or not isinstance(axis, numbers.Integral):
            raise TypeError(f"{function}: axis must be an integer, got {axis!r}")
        if not -array.ndim <= axis < array.ndim:
            raise ValueError(f"{function}: axis {axis} is out of bounds for components of "
                             f"shape {array.shape}")
        axis = int(axis) % array.ndim
        if array.shape[axis] != 6:
            raise ValueError(f"{function}: axis {axis} of the components must have length 6, "
                             f"got shape {array.shape}")
        arrays = [array[(slice(None),) * axis + (k,)] for k in range(6)]
    return [_native(function, array) for array in arrays]


def _layout(function, layout):
    if not isinstance(layout, str) or layout not in LAYOUTS:
        raise ValueError(f"{function}: layout must be 'upper' {LAYOUTS['upper']} or 'lower' "
                         f"{LAYOUTS['lower']}, got {layout!r}")
    return layout == "lower"


def _failure(function, shape, failures, first_failure, first_status):
    count = int(np.prod(shape, dtype=np.int64))
    index = tuple(int(i) for i in np.unravel_index(first_failure, shape)) if shape else ()
    error = np.linalg.LinAlgError(
        f"{function}: {failures} of {count} {'matrix' if count == 1 else 'matrices'} failed, "
        f"the first at index {index} with status {_torvelin.status_name(first_status)}; pass "
        "check=False to get the status of every matrix instead")
    error.count = int(failures)
    error.index = index
    error.status = int(first_status)
    return error


def _solve(function, components, layout, axis, descending, vectors, threads, check):
    lower = _layout(function, layout)
    descending = _flag(function, "descending", descending)
    check = _flag(function, "check", check)
    threads = _threads(function, threads)
    arrays = _components(function, components, axis)
    shape = arrays[0].shape
    single = arrays[0].dtype in (np.float32, np.complex64)
    values = np.empty(shape + (3,), np.float32 if single else np.float64)
    vector_output = None
    which = 0
    if vectors is not None:
        which = VECTORS[vectors]
        is_complex = arrays[0].dtype.kind == "c"
        dtype = ((np.complex64 if single else np.complex128) if is_complex
                 else (np.float32 if single else np.float64))
        vector_output = np.empty(shape + ((3, 3) if which == 0 else (3,)), dtype)
    statuses = None if check else np.empty(shape, np.int32)
    failures, first_failure, first_status = _torvelin._solve_packed(
        tuple(arrays), lower, values, vector_output, statuses, which, descending, threads)
    if check and failures:
        raise _failure(function, shape, failures, first_failure, first_status)
    return values, vector_output, statuses


def eigvalsh_packed(components, layout="upper", *, axis=-1, descending=False, threads=1,
                    check=True):
    """Eigenvalues of the Hermitian matrices given by their six components.

    components: six arrays of one shape (any strides, read in place), or one
    array whose axis `axis` has length 6 (a view of each component is read).
    layout: 'upper', the components (a00, a01, a02, a11, a12, a22), or
    'lower', (a00, a10, a11, a20, a21, a22) (diffusion imaging's Dxx, Dxy,
    Dyy, Dxz, Dyz, Dzz). Complex components: the off-diagonal ones are taken
    as written in their triangle ('lower': each the conjugate of the upper
    entry), the diagonal ones as real (their imaginary parts are ignored, as
    torvelin.eigh ignores the diagonal's).

    Returns w of shape components' shape + (3,), ascending (descending=True:
    descending), float32 for float32 and complex64 components, float64
    otherwise: the bits of torvelin.eigvalsh on the assembled (..., 3, 3)
    stack. threads and check as for torvelin.eigvalsh; check=False returns
    EigvalshStatusResult(eigenvalues, status). Single-precision components
    are widened to double by the solving threads, 128 matrices at a time.
    """
    function = "torvelin.eigvalsh_packed"
    values, _, statuses = _solve(function, components, layout, axis, descending, None,
                                 threads, check)
    return values if check else _torvelin.EigvalshStatusResult(values, statuses)


def eigh_packed(components, layout="upper", *, axis=-1, descending=False, vectors="all",
                threads=1, check=True):
    """Eigenvalues and eigenvectors of the Hermitian matrices given by their
    six components (see eigvalsh_packed for components and layout).

    vectors: 'all' returns v of shape (..., 3, 3), v[..., :, k] the unit
    eigenvector of w[..., k]; 'smallest' or 'largest' one eigenvector per
    matrix, shape (..., 3), that of the smallest or the largest eigenvalue,
    the very bits of that column of 'all'. descending=True reverses the
    values and the columns of v. Returns EighResult(eigenvalues,
    eigenvectors), dtypes as torvelin.eigh (real components give real
    eigenvectors), the bits of torvelin.eigh on the assembled (..., 3, 3)
    stack; check=False returns EighStatusResult(eigenvalues, eigenvectors,
    status).
    """
    function = "torvelin.eigh_packed"
    if not isinstance(vectors, str) or vectors not in VECTORS:
        raise ValueError(f"{function}: vectors must be 'all', 'smallest' or 'largest', got "
                         f"{vectors!r}")
    values, vector_output, statuses = _solve(function, components, layout, axis, descending,
                                             vectors, threads, check)
    if check:
        return _torvelin.EighResult(values, vector_output)
    return _torvelin.EighStatusResult(values, vector_output, statuses)
