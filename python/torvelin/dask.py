"""torvelin's functions over Dask arrays of 3x3 Hermitian matrices.

eigh, eigvalsh and tridiagonalize take a dask.array.Array of shape (..., 3, 3)
and return Dask arrays, lazily: nothing is computed until the caller computes
them (on the threads of this process, or on a distributed cluster through a
distributed.Client). Each chunk is solved by the NumPy function of the same
name (torvelin.eigh, ...), so results equal those of the NumPy functions on the
whole array bit for bit, and the arguments are theirs: method, sort, threads,
scale (and canonical_phase for eigh) keep the NumPy functions' defaults unless
given (only the arguments given are passed on), threads counts threads per chunk.
A matrix fails when its status is not 0 (torvelin.status_names lists them).

The last two axes must be whole in each chunk: when they are not, the input
is rechunked to one chunk of 3 along each of them (the axes before them keep
their chunks), so no matrix is ever split. Outputs are chunked like the axes
before the last two of the input, their own trailing axes in one chunk.

Importing this module imports Dask; `import torvelin` alone does not.
"""
import operator

import numpy as np

try:
    import dask.array as da
    from dask.base import tokenize
except ImportError as error:
    raise ImportError("torvelin.dask needs Dask (Debian package python3-dask), which cannot be "
                      f"imported: {error}") from error

from . import _torvelin

__all__ = ["eigh", "eigvalsh", "tridiagonalize"]


class _Default:
    """The default of an argument not given: the NumPy function's own default applies."""

    def __init__(self, name):
        self.name = name

    def __repr__(self):
        return f"<default of torvelin.{self.name}>"


def _given(**arguments):
    return {name: value for name, value in arguments.items() if not isinstance(value, _Default)}


def _matrices(function, a):
    """a as a Dask array of shape (..., 3, 3) with the last two axes whole in each chunk."""
    if not isinstance(a, da.Array):
        raise TypeError(f"torvelin.dask.{function}: a must be a dask.array.Array (use "
                        f"torvelin.{function} for NumPy arrays, or wrap them with "
                        f"dask.array.from_array), got {type(a).__module__}.{type(a).__qualname__}")
    if any(np.isnan(size) for size in a.shape):
        raise ValueError(f"torvelin.dask.{function}: a has chunks of unknown size (shape "
                         f"{a.shape}); call a.compute_chunk_sizes() first")
    if a.ndim < 2 or a.shape[-2:] != (3, 3):
        raise ValueError(f"torvelin.dask.{function}: a must have shape (..., 3, 3), got shape "
                         f"{a.shape}")
    if a.chunks[-2:] != ((3,), (3,)):
        a = a.rechunk({a.ndim - 2: 3, a.ndim - 1: 3})
    return a


def _probe(function, dtype, options):
    """The NumPy function on one zero matrix of the input's dtype: raises its own
    errors for bad arguments now rather than at compute time, and gives the
    trailing shape and dtype of each output."""
    try:
        return getattr(_torvelin, function)(np.zeros((1, 3, 3), dtype), **options)
    except (TypeError, ValueError) as error:
        message = str(error).replace(f"torvelin.{function}:", f"torvelin.dask.{function}:")
        raise type(error)(message) from None


def _solve_chunk(block, function, options, check, block_info=None):
    """The outputs of torvelin.<function> on one chunk, as a tuple. With check,
    the chunk's status array is dropped after raising LinAlgError for its
    first failed matrix, located in the whole array by the chunk's offset."""
    outputs = getattr(_torvelin, function)(block, **options)
    if not check:
        return outputs
    *outputs, status = outputs
    failed = np.flatnonzero(status)
    if failed.size:
        batch_axes = block.ndim - 2
        location = block_info[0]["array-location"][:batch_axes]
        within = np.unravel_index(failed[0], status.shape)
        index = tuple(int(start + offset) for (start, _), offset in zip(location, within))
        error = np.linalg.LinAlgError(
            f"torvelin.dask.{function}: {failed.size} of {status.size} "
            f"{'matrix' if status.size == 1 else 'matrices'} in the chunk "
            f"{tuple(block_info[0]['chunk-location'][:batch_axes])} failed, the first with "
            f"status {_torvelin.status_name(int(status.flat[failed[0]]))} at index {index} of "
            "the whole array (its "
            "first failed matrix in this chunk; other chunks may fail too); pass check=False "
            "to get the status of every matrix instead")
        error.count = int(failed.size)
        error.index = index
        error.status = int(status.flat[failed[0]])
        raise error
    return tuple(outputs)


def _solve(function, a, options, check):
    """The Dask arrays of the outputs of torvelin.<function> over a."""
    a = _matrices(function, a)
    forwarded = dict(options, check=False) if check is not None else options
    probe = _probe(function, a.dtype, forwarded)
    if check:
        probe = probe[:-1]
    batch_axes = a.ndim - 2
    token = tokenize(a, function, forwarded, check)
    # One tuple of NumPy arrays per chunk, then one Dask array per element.
    solved = a.map_blocks(_solve_chunk, function, forwarded, check,
                          drop_axis=[batch_axes, batch_axes + 1],
                          meta=np.empty((0,) * batch_axes, object),
                          name=f"torvelin-{function}-{token}")
    outputs = []
    for position, example in enumerate(probe):
        trailing = example.shape[1:]
        axes = batch_axes + len(trailing)
        outputs.append(solved.map_blocks(
            operator.itemgetter(position),
            new_axis=list(range(batch_axes, axes)) or None,
            chunks=a.chunks[:batch_axes] + tuple((size,) for size in trailing),
            meta=np.empty((0,) * axes, example.dtype),
            name=f"torvelin-{function}-{position}-{token}"))
    return outputs


def _check_flag(function, check):
    if not isinstance(check, (bool, np.bool_)):
        raise TypeError(f"torvelin.dask.{function}: check must be True or False, got {check!r}")
    return bool(check)


def eigh(a, method=_Default("eigh"), sort=_Default("eigh"), threads=_Default("eigh"),
         scale=_Default("eigh"), check=True, canonical_phase=_Default("eigh")):
    """torvelin.eigh over a Dask array a of shape (..., 3, 3), lazily.

    Returns Dask arrays (w, v), w float64 of shape (..., 3) and v complex128 of
    shape (..., 3, 3), equal bit for bit to torvelin.eigh(a.compute(), ...).
    method, sort, threads, scale and canonical_phase are those of
    torvelin.eigh, with its defaults when not given; threads is per chunk. The
    last two axes are rechunked to whole matrices when they are split.

    check, True by default like torvelin.eigh's: a chunk with a failed matrix
    (any non-zero status) raises numpy.linalg.LinAlgError at compute time,
    naming the index in the whole array (a tuple over the axes before the last
    two) of the first failed matrix of that chunk and its status name, also in
    its attributes index and status (the code).
    check=False returns (w, v, status), status a Dask array of int32 and shape
    (...), as torvelin.eigh(..., check=False) gives it.
    """
    check = _check_flag("eigh", check)
    return tuple(_solve("eigh", a, _given(method=method, sort=sort, threads=threads, scale=scale,
                                          canonical_phase=canonical_phase), check))


def eigvalsh(a, method=_Default("eigvalsh"), sort=_Default("eigvalsh"),
             threads=_Default("eigvalsh"), scale=_Default("eigvalsh"), check=True):
    """torvelin.eigvalsh over a Dask array a of shape (..., 3, 3), lazily.

    Returns the Dask array w, float64 of shape (..., 3), equal bit for bit to
    torvelin.eigvalsh(a.compute(), ...). method, sort, threads and scale are
    those of torvelin.eigvalsh, with its defaults when not given; threads is
    per chunk. The last two axes are rechunked to whole matrices when they are
    split.

    check, True by default like torvelin.eigvalsh's: a chunk with a failed
    matrix (any non-zero status) raises numpy.linalg.LinAlgError at compute
    time with the index in the whole array of the first failed matrix of that
    chunk. check=False returns (w, status), status a Dask array of int32 and
    shape (...).
    """
    check = _check_flag("eigvalsh", check)
    outputs = _solve("eigvalsh", a,
                     _given(method=method, sort=sort, threads=threads, scale=scale), check)
    return outputs[0] if check else tuple(outputs)


def tridiagonalize(a, threads=_Default("tridiagonalize"), scale=_Default("tridiagonalize")):
    """torvelin.tridiagonalize over a Dask array a of shape (..., 3, 3), lazily.

    Returns Dask arrays (d, e, q) of shapes (..., 3), (..., 2) and (..., 3, 3),
    equal bit for bit to torvelin.tridiagonalize(a.compute(), ...). threads and
    scale are those of torvelin.tridiagonalize, with its defaults when not
    given; threads is per chunk. The last two axes are rechunked to whole
    matrices when they are split.
    """
    return tuple(_solve("tridiagonalize", a, _given(threads=threads, scale=scale), None))
