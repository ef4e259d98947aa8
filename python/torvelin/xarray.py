"""torvelin's eigh and eigvalsh over xarray DataArrays of 3x3 Hermitian matrices.

The matrices lie along two named dimensions of the array (dims, ('i', 'j') by
default), anywhere among its dimensions; every other dimension is a batch
dimension. Each function goes through xarray.apply_ufunc with
dask='parallelized': a NumPy-backed array is solved at once by torvelin.eigh
or eigvalsh, a Dask-backed one stays lazy, one task per chunk (the matrix
dimensions are brought into one chunk where they are split). The batch
dimensions keep their coordinates; the eigenvalues get a new dimension
(eigenvalue_dim, 'eigenvalue' by default, of length 3, without coordinates),
and the eigenvectors the dimensions (dims[0], eigenvalue_dim): v.isel(
eigenvalue=k) is the unit eigenvector of w.isel(eigenvalue=k), its entries
along dims[0] with that dimension's coordinates. The bits are those of
torvelin.eigh and eigvalsh on the same matrices, whatever the chunks.

The options (UPLO, method, sort, threads, scale, canonical_phase, check) are
passed on to torvelin.eigh and eigvalsh; with check=False the statuses come
as a third (second) DataArray of int32 over the batch dimensions.

Importing this module imports xarray (Debian package python3-xarray);
`import torvelin` alone does not.
"""
import warnings

import numpy as np

try:
    import xarray
except ImportError as error:
    raise ImportError("torvelin.xarray needs xarray (Debian package python3-xarray), which "
                      f"cannot be imported: {error}") from error

from . import _torvelin

__all__ = ["eigh", "eigvalsh"]


def _value_dtype(dtype):
    return np.dtype(np.float32 if dtype in (np.float32, np.complex64) else np.float64)


def _vector_dtype(dtype):
    single = dtype in (np.float32, np.complex64)
    if dtype.kind == "c":
        return np.dtype(np.complex64 if single else np.complex128)
    return np.dtype(np.float32 if single else np.float64)


def _matrix_dims(function, array, dims, eigenvalue_dim):
    if not isinstance(array, xarray.DataArray):
        raise TypeError(f"torvelin.xarray.{function}: array must be an xarray.DataArray, got "
                        f"{type(array).__module__}.{type(array).__qualname__}")
    if not isinstance(dims, (tuple, list)) or len(dims) != 2 or dims[0] == dims[1]:
        raise ValueError(f"torvelin.xarray.{function}: dims must name two dimensions (rows, "
                         f"columns), got {dims!r}")
    for dim in dims:
        if dim not in array.dims:
            raise ValueError(f"torvelin.xarray.{function}: {dim!r} is not a dimension of the "
                             f"array, whose dimensions are {array.dims}")
        if array.sizes[dim] != 3:
            raise ValueError(f"torvelin.xarray.{function}: dimension {dim!r} must have length "
                             f"3, got {array.sizes[dim]}")
    if eigenvalue_dim in array.dims:
        raise ValueError(f"torvelin.xarray.{function}: eigenvalue_dim {eigenvalue_dim!r} is "
                         "already a dimension of the array")
    return tuple(dims)


def _apply(function, array, dims, eigenvalue_dim, output_core_dims, output_dtypes, options):
    check = options.get("check", True)
    if not check:
        output_core_dims = output_core_dims + [[]]
        output_dtypes = output_dtypes + [np.dtype(np.int32)]
    solve = getattr(_torvelin, function)

    def solve_block(block):
        outputs = solve(block, **options)
        return tuple(outputs) if len(output_core_dims) > 1 else outputs

    # Dask makes the outputs' empty examples by casting the input's, which
    # warns for complex input and real outputs (the eigenvalues); the cast
    # is what is wanted.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", getattr(np, "ComplexWarning", None)
                              or np.exceptions.ComplexWarning)
        return xarray.apply_ufunc(
            solve_block, array,
            input_core_dims=[list(dims)], output_core_dims=output_core_dims,
            dask="parallelized", output_dtypes=output_dtypes,
            dask_gufunc_kwargs={"output_sizes": {eigenvalue_dim: 3}, "allow_rechunk": True},
            keep_attrs=False)


def eigh(array, dims=("i", "j"), *, eigenvalue_dim="eigenvalue", **options):
    """torvelin.eigh over the matrices of array along dims (rows, columns).

    Returns (w, v): w of dimensions batch + (eigenvalue_dim,), v of batch +
    (dims[0], eigenvalue_dim), dtypes as torvelin.eigh; with check=False also
    the statuses (batch dimensions, int32). Lazy for Dask-backed arrays.
    """
    dims = _matrix_dims("eigh", array, dims, eigenvalue_dim)
    dtype = np.dtype(array.dtype)
    return tuple(_apply("eigh", array, dims, eigenvalue_dim,
                        [[eigenvalue_dim], [dims[0], eigenvalue_dim]],
                        [_value_dtype(dtype), _vector_dtype(dtype)], options))


def eigvalsh(array, dims=("i", "j"), *, eigenvalue_dim="eigenvalue", **options):
    """torvelin.eigvalsh over the matrices of array along dims (rows, columns).

    Returns w of dimensions batch + (eigenvalue_dim,), float32 for float32
    and complex64 arrays, float64 otherwise; with check=False the tuple (w,
    status). Lazy for Dask-backed arrays.
    """
    dims = _matrix_dims("eigvalsh", array, dims, eigenvalue_dim)
    results = _apply("eigvalsh", array, dims, eigenvalue_dim, [[eigenvalue_dim]],
                     [_value_dtype(np.dtype(array.dtype))], options)
    return tuple(results) if isinstance(results, tuple) else results
