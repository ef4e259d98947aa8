"""torvelin's functions over Dask arrays of 3x3 Hermitian matrices.

eigh, eigvalsh and tridiagonalize take a dask.array.Array of shape (..., 3, 3)
and return Dask arrays, lazily: nothing is computed until the caller computes
them (on the threads of this process, or on a distributed cluster through a
distributed.Client). Each chunk is solved by the NumPy function of the same
name (torvelin.eigh, ...), so results equal those of the NumPy functions on the
whole array bit for bit, and the arguments are theirs: method, sort, threads,
scale (and canonical_phase for eigh) keep the NumPy functions' defaults unless
given (only the arguments given are passed on). threads counts solver threads
per chunk; threads=0 takes the cores of the process divided by the number of
chunks it solves at once (a distributed worker's thread count), so that a
worker's threads do not fight over its cores. A matrix fails when its status
is not 0 (torvelin.status_names lists them).

The last two axes must be whole in each chunk: when they are not, the input
is rechunked to one chunk of 3 along each of them (the axes before them keep
their chunks), so no matrix is ever split. Outputs are chunked like the axes
before the last two of the input, their own trailing axes in one chunk.

The graph has one task per chunk, which hands the chunk as the worker holds
it to the NumPy function (read in place, never copied when complex128 or
float64) and returns the arrays it wrote, on memory reused from the chunk
outputs that were released before (at most 512 MiB kept per process for
that), so that a worker does not fault in fresh pages for every chunk; with several outputs,
one task per output and chunk picks its array out of that task's tuple
(no copy either).

Importing this module imports Dask; `import torvelin` alone does not.
"""
import operator
import os
import sys

import numpy as np

try:
    import dask
    import dask.array as da
    from dask.base import tokenize
    from dask.highlevelgraph import HighLevelGraph
    from dask.system import CPU_COUNT
except ImportError as error:
    raise ImportError("torvelin.dask needs Dask (Debian package python3-dask), which cannot be "
                      f"imported: {error}") from error

from . import _torvelin

__all__ = ["eigh", "eigvalsh", "tridiagonalize"]

# The output names of each function, with check=True (check=False adds status).
OUTPUT_NAMES = {"eigh": ("w", "v"), "eigvalsh": ("w",), "tridiagonalize": ("d", "e", "q")}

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


def _as_tuple(outputs):
    return (outputs,) if isinstance(outputs, np.ndarray) else tuple(outputs)


def _probe(function, dtype, options):
    """The NumPy function on one zero matrix of the input's dtype, as a tuple of
    its outputs: raises its own errors for bad arguments now rather than at
    compute time, and gives the trailing shape and dtype of each output."""
    try:
        return _as_tuple(getattr(_torvelin, function)(np.zeros((1, 3, 3), dtype), **options))
    except (TypeError, ValueError) as error:
        message = str(error).replace(f"torvelin.{function}:", f"torvelin.dask.{function}:")
        raise type(error)(message) from None


def _chunks_solved_at_once():
    """How many chunks this process solves at once: the thread count of the
    distributed worker running this task, else that of Dask's local
    schedulers (one for the synchronous one)."""
    distributed = sys.modules.get("distributed")
    if distributed is not None:
        try:
            worker = distributed.get_worker()
        except ValueError:  # not in a worker process
            pass
        else:
            return getattr(worker, "state", worker).nthreads
    if dask.config.get("scheduler", None) in ("sync", "synchronous", "single-threaded"):
        return 1
    return dask.config.get("num_workers", None) or CPU_COUNT


def _chunk_options(options):
    """options for one chunk: threads=0 becomes this process's share of its
    cores, the cores it may use divided by the chunks it solves at once."""
    if options.get("threads", 1) != 0:
        return options
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    return dict(options, threads=max(1, (cores or 1) // max(1, _chunks_solved_at_once())))


def _failure(function, count, index, status, block, offset, chunk_location):
    """numpy.linalg.LinAlgError for a chunk whose matrices failed: count of
    them, the first at index within the chunk, which starts at offset in the
    whole array."""
    matrices = int(np.prod(block.shape[:-2], dtype=np.int64))
    index = tuple(int(start + within) for start, within in zip(offset, index))
    error = np.linalg.LinAlgError(
        f"torvelin.dask.{function}: {count} of {matrices} "
        f"{'matrix' if matrices == 1 else 'matrices'} in the chunk {tuple(chunk_location)} "
        f"failed, the first with status {_torvelin.status_name(int(status))} at index {index} "
        "of the whole array (its first failed matrix in this chunk; other chunks may fail "
        "too); pass check=False to get the status of every matrix instead")
    error.count = int(count)
    error.index = index
    error.status = int(status)
    return error


def _solve_chunk(block, function, options, check, offset, chunk_location, layouts):
    """torvelin.<function>(block, **options) for one chunk: its one output, or
    the tuple of them. block is the chunk as the worker holds it; offset is
    the index of its first matrix in the whole array, for the LinAlgError of a
    failed matrix (with check); layouts the trailing shape and dtype of each
    output. The outputs are written into arrays on memory the module reuses
    from released outputs (_torvelin._pooled_empty): a Dask worker's fresh
    allocations are new mappings, whose pages fault in as they are first
    written, which cost about a quarter of the solve itself."""
    batch_shape = block.shape[:-2]
    out = tuple(_torvelin._pooled_empty(batch_shape + trailing, dtype)
                for trailing, dtype in layouts)
    try:
        outputs = _as_tuple(getattr(_torvelin, function)(
            block, **_chunk_options(options), out=out if len(out) > 1 else out[0]))
    except np.linalg.LinAlgError as error:
        raise _failure(function, error.count, error.index, error.status, block, offset,
                       chunk_location) from None
    return outputs[0] if len(outputs) == 1 else outputs


def _solve(function, a, options, check):
    """The Dask arrays of the outputs of torvelin.<function> over a."""
    a = _matrices(function, a)
    options = dict(options, check=check)
    examples = _probe(function, a.dtype, options)
    layouts = tuple((example.shape[1:], example.dtype) for example in examples)
    names = OUTPUT_NAMES[function] + (() if check else ("status",))

    batch_axes = a.ndim - 2
    token = tokenize(a, function, options, check)
    solved = f"torvelin-{function}-{token}"
    # The trailing block index of each output: one chunk along each own axis.
    trailing = [(0,) * (example.ndim - 1) for example in examples]
    single = len(examples) == 1
    starts = [np.cumsum((0,) + chunks[:-1]) for chunks in a.chunks[:batch_axes]]
    solve_layer = {}
    for location in np.ndindex(*a.numblocks[:batch_axes]):
        offset = tuple(int(starts[axis][block]) for axis, block in enumerate(location))
        key = (solved, *location) + (trailing[0] if single else ())
        solve_layer[key] = (_solve_chunk, (a.name, *location, 0, 0), function, options, check,
                            offset, location, layouts)
    graph = HighLevelGraph.from_collections(solved, solve_layer, dependencies=[a])
    layers, dependencies = dict(graph.layers), dict(graph.dependencies)
    output_keys = [solved] if single else []
    # With several outputs, each output's chunk is one item of the solve's tuple.
    for position, name in enumerate(names if not single else ()):
        output = f"torvelin-{function}-{name}-{token}"
        layers[output] = {
            (output, *location, *trailing[position]): (operator.getitem, (solved, *location),
                                                       position)
            for location in np.ndindex(*a.numblocks[:batch_axes])}
        dependencies[output] = {solved}
        output_keys.append(output)
    graph = HighLevelGraph(layers, dependencies)
    return [da.Array(graph, output,
                     chunks=a.chunks[:batch_axes] + tuple((size,) for size in example.shape[1:]),
                     meta=np.empty((0,) * (batch_axes + example.ndim - 1), example.dtype))
            for output, example in zip(output_keys, examples)]


def _check_flag(function, check):
    if not isinstance(check, (bool, np.bool_)):
        raise TypeError(f"torvelin.dask.{function}: check must be True or False, got {check!r}")
    return bool(check)


def eigh(a, UPLO=_Default("eigh"), *, method=_Default("eigh"), sort=_Default("eigh"),
         threads=_Default("eigh"), scale=_Default("eigh"), check=True,
         canonical_phase=_Default("eigh")):
    """torvelin.eigh over a Dask array a of shape (..., 3, 3), lazily.

    Returns Dask arrays (w, v), w float64 of shape (..., 3) and v complex128 of
    shape (..., 3, 3), equal bit for bit to torvelin.eigh(a.compute(), ...).
    UPLO, method, sort, threads, scale and canonical_phase are those of
    torvelin.eigh (UPLO second and positional or keyword, the others
    keyword-only), with its defaults when not given; threads is per chunk
    (0: the cores of the worker shared among its threads). The last two axes
    are rechunked to whole matrices when they are split.

    check, True by default like torvelin.eigh's: a chunk with a failed matrix
    (any non-zero status) raises numpy.linalg.LinAlgError at compute time,
    naming the index in the whole array (a tuple over the axes before the last
    two) of the first failed matrix of that chunk and its status name, also in
    its attributes index and status (the code).
    check=False returns (w, v, status), status a Dask array of int32 and shape
    (...), as torvelin.eigh(..., check=False) gives it.
    """
    check = _check_flag("eigh", check)
    return tuple(_solve("eigh", a, _given(UPLO=UPLO, method=method, sort=sort, threads=threads,
                                          scale=scale, canonical_phase=canonical_phase), check))


def eigvalsh(a, UPLO=_Default("eigvalsh"), *, method=_Default("eigvalsh"),
             sort=_Default("eigvalsh"), threads=_Default("eigvalsh"),
             scale=_Default("eigvalsh"), check=True):
    """torvelin.eigvalsh over a Dask array a of shape (..., 3, 3), lazily.

    Returns the Dask array w, float64 of shape (..., 3), equal bit for bit to
    torvelin.eigvalsh(a.compute(), ...). UPLO, method, sort, threads and scale
    are those of torvelin.eigvalsh (UPLO second and positional or keyword,
    the others keyword-only), with its defaults when not given; threads is
    per chunk (0: the cores of the worker shared among its threads). The last
    two axes are rechunked to whole matrices when they are split.

    check, True by default like torvelin.eigvalsh's: a chunk with a failed
    matrix (any non-zero status) raises numpy.linalg.LinAlgError at compute
    time with the index in the whole array of the first failed matrix of that
    chunk. check=False returns (w, status), status a Dask array of int32 and
    shape (...).
    """
    check = _check_flag("eigvalsh", check)
    outputs = _solve("eigvalsh", a,
                     _given(UPLO=UPLO, method=method, sort=sort, threads=threads,
                            scale=scale), check)
    return outputs[0] if check else tuple(outputs)


def tridiagonalize(a, UPLO=_Default("tridiagonalize"), *, threads=_Default("tridiagonalize"),
                   scale=_Default("tridiagonalize"), check=True):
    """torvelin.tridiagonalize over a Dask array a of shape (..., 3, 3), lazily.

    Returns Dask arrays (d, e, q) of shapes (..., 3), (..., 2) and (..., 3, 3),
    equal bit for bit to torvelin.tridiagonalize(a.compute(), ...). UPLO,
    threads and scale are those of torvelin.tridiagonalize, with its defaults
    when not given; threads is per chunk (0: the cores of the worker shared among its
    threads). The last two axes are rechunked to whole matrices when they are
    split.

    check, True by default as for eigh: a chunk with a failed matrix (status 1,
    non-finite-input: NaN or infinity in the upper triangle; 3,
    non-finite-result: finite input, non-finite outputs) raises
    numpy.linalg.LinAlgError at compute time with the index in the whole array
    of its first failed matrix. check=False returns (d, e, q, status), status a
    Dask array of int32 and shape (...).
    """
    check = _check_flag("tridiagonalize", check)
    return tuple(_solve("tridiagonalize", a, _given(UPLO=UPLO, threads=threads, scale=scale),
                        check))
