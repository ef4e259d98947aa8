"""torvelin.dask on a local cluster of two worker processes: the same bits as
the NumPy functions, failures located in the whole array, graphs that travel."""
import importlib.util
import os
import pickle
import re
import subprocess
import sys

import numpy as np
import pytest

dask = pytest.importorskip("dask", reason="torvelin.dask needs Dask (Debian: python3-dask)")
da = pytest.importorskip("dask.array", reason="torvelin.dask needs dask.array (python3-dask)")
distributed = pytest.importorskip(
    "distributed", reason="the cluster tests need distributed (Debian: python3-distributed)")
cloudpickle = pytest.importorskip("cloudpickle", reason="comes with python3-distributed")

import torvelin  # noqa: E402
import torvelin.dask  # noqa: E402
from matrices import random_hermitian  # noqa: E402

TIMEOUT = 60  # seconds, for every wait on the cluster
EXAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                       "examples", "dask", "solve_stack.py")

STACK = random_hermitian(100_000, seed=41)
# Batch shape and chunks (None: a single chunk) of the input.
LAYOUTS = {
    "4 chunks, the last short": ((100_000,), (30_000, 3, 3)),
    "2-D batch": ((400, 250), (150, 100, 3, 3)),
    "matrices split": ((100_000,), (25_000, 2, 1)),
    "one matrix": ((), None),
    "empty": ((0,), (5, 3, 3)),
}
LARGE = [name for name, (shape, _) in LAYOUTS.items() if np.prod(shape) == len(STACK)]
# Two failing matrices in the same chunk of every large layout (flat indices),
# neither in the first chunk, at indices that differ from their place in it.
FAILING = [61_234, 65_210]
STACK_WITH_NAN = STACK.copy()
# Entry (1, 0), which the default UPLO='L' reads, and its mirror.
STACK_WITH_NAN[FAILING, 1, 0] = np.nan
STACK_WITH_NAN[FAILING, 0, 1] = np.nan


def matrices(stack, layout):
    batch_shape, _ = LAYOUTS[layout]
    return stack[:int(np.prod(batch_shape))].reshape(batch_shape + (3, 3))


@pytest.fixture(scope="session")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       host="127.0.0.1", dashboard_address=None,
                                       death_timeout=TIMEOUT)
    try:
        client = distributed.Client(cluster, timeout=TIMEOUT)
        try:
            yield client
        finally:
            client.close(timeout=TIMEOUT)
    finally:
        cluster.close(timeout=TIMEOUT)


@pytest.fixture(scope="session")
def inputs(client):
    """(stack, layout) -> the Dask array of that stack, held by the workers."""
    arrays = {}
    for stack_name, stack in [("clean", STACK), ("nan", STACK_WITH_NAN)]:
        for layout, (_, chunks) in LAYOUTS.items():
            a = matrices(stack, layout)
            arrays[stack_name, layout] = client.persist(da.from_array(a, chunks=chunks or a.shape))
    distributed.wait(list(arrays.values()), timeout=TIMEOUT)
    return arrays


def computed(client, arrays):
    return [future.result(timeout=TIMEOUT) for future in client.compute(list(arrays))]


def as_tuple(outputs):
    return outputs if isinstance(outputs, tuple) else (outputs,)


def direct(function, a, options):
    """The outputs of the NumPy function, as a tuple."""
    return as_tuple(getattr(torvelin, function)(a, **options))


def assert_same_bits(actual, expected):
    assert (actual.dtype, actual.shape) == (expected.dtype, expected.shape)
    assert actual.tobytes() == expected.tobytes()


CALLS = [
    ("eigh", {}),
    ("eigh", {"sort": False}),
    ("eigh", {"UPLO": "U"}),
    ("eigvalsh", {"UPLO": "u", "method": "analytic"}),
    ("eigh", {"method": "ql", "threads": 2}),
    ("eigh", {"method": "hybrid", "canonical_phase": True}),
    ("eigh", {"check": False}),
    ("eigvalsh", {}),
    ("eigvalsh", {"sort": False}),
    ("eigvalsh", {"method": "hybrid", "check": False}),
    ("eigvalsh", {"method": "ql", "sort": False, "scale": False}),
    ("tridiagonalize", {}),
    ("tridiagonalize", {"threads": 0, "scale": False}),
    ("tridiagonalize", {"check": False}),
]


@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("function, options", CALLS)
def test_results_are_those_of_the_numpy_function_bit_for_bit(client, inputs, layout, function,
                                                             options):
    a = inputs["clean", layout]
    lazy = as_tuple(getattr(torvelin.dask, function)(a, **options))
    expected = direct(function, matrices(STACK, layout), options)
    assert len(lazy) == len(expected)
    batch_chunks = a.chunks[:-2]
    for output, wanted in zip(lazy, expected):
        # Declared before computing: shape, dtype, chunks (trailing axes whole).
        assert (output.shape, output.dtype) == (wanted.shape, wanted.dtype)
        assert output.chunks == batch_chunks + tuple((size,) for size in wanted.shape[a.ndim - 2:])
    for output, wanted in zip(computed(client, lazy), expected):
        assert_same_bits(output, wanted)


# Every method reports NaN input as a failure (tridiagonalize has no method).
METHODS = [("eigh", "accurate"), ("eigh", "hybrid"), ("eigvalsh", "analytic"), ("eigvalsh", "ql"),
           ("tridiagonalize", None)]


@pytest.mark.parametrize("layout", LARGE)
@pytest.mark.parametrize("function, method", METHODS)
def test_failed_matrix_raises_with_its_index_in_the_whole_array(client, inputs, layout, function,
                                                                method):
    a = inputs["nan", layout]
    batch_shape = a.shape[:-2]
    first = tuple(int(i) for i in np.unravel_index(FAILING[0], batch_shape))
    options = {"method": method} if method else {}
    lazy = as_tuple(getattr(torvelin.dask, function)(a, **options))
    with pytest.raises(np.linalg.LinAlgError) as raised:
        computed(client, lazy[:1])
    message = str(raised.value)
    assert f"torvelin.dask.{function}: 2 of " in message
    assert f"at index {first} of the whole array" in message
    assert "first failed matrix in this chunk" in message and "check=False" in message
    assert f"with status non-finite-input at index {first}" in message
    assert (raised.value.index, raised.value.count, raised.value.status) == (first, 2, 1)

    # check=False: the outputs and the status of the direct call.
    lazy = getattr(torvelin.dask, function)(a, check=False, **options)
    expected = direct(function, matrices(STACK_WITH_NAN, layout), dict(options, check=False))
    assert np.count_nonzero(expected[-1]) == len(FAILING)
    for output, wanted in zip(computed(client, lazy), expected, strict=True):
        assert_same_bits(output, wanted)


def test_graphs_pickle_and_run_in_the_worker_processes(client):
    a = da.from_array(STACK[:5000], chunks=(1000, 3, 3))
    w, v = torvelin.dask.eigh(a, method="ql")
    for restored in [pickle.loads(pickle.dumps((w, v))),
                     cloudpickle.loads(cloudpickle.dumps((w, v)))]:
        futures = client.compute(list(restored))
        for output, wanted in zip([f.result(timeout=TIMEOUT) for f in futures],
                                  torvelin.eigh(STACK[:5000], method="ql"), strict=True):
            assert_same_bits(output, wanted)
        holders = {address for future in futures
                   for address in client.who_has(future)[future.key]}
        worker_pids = client.run(os.getpid)
        assert holders and holders <= set(worker_pids)
        assert os.getpid() not in worker_pids.values()
    loaded = client.run(lambda: "torvelin._torvelin" in sys.modules)
    assert all(loaded.values())


def test_tridiagonalize_reports_finite_input_with_non_finite_outputs(client):
    # Entries near the largest double: finite, but the reduction overflows.
    a = STACK[:2000].copy()
    a[1234] = 1e308
    lazy = torvelin.dask.tridiagonalize(da.from_array(a, chunks=(500, 3, 3)))
    with pytest.raises(np.linalg.LinAlgError,
                       match=re.escape("1 of 500 matrices in the chunk (2,) failed, the first "
                                       "with status non-finite-result at index (1234,) of the "
                                       "whole array")) as raised:
        computed(client, lazy[:1])
    assert (raised.value.index, raised.value.count, raised.value.status) == ((1234,), 1, 3)
    *outputs, status = computed(client, torvelin.dask.tridiagonalize(
        da.from_array(a, chunks=(500, 3, 3)), check=False))
    assert np.flatnonzero(status).tolist() == [1234] and status[1234] == 3
    for output, wanted in zip(outputs, torvelin.tridiagonalize(a, check=False)[:3], strict=True):
        assert_same_bits(output, wanted)


def test_chunks_are_solved_where_the_workers_hold_them_on_their_share_of_the_cores(client):
    def record_solver_calls():
        """torvelin.dask's module replaced by one that records, for each chunk
        it solves, whether the array handed to the solver is one the worker
        holds (not a copy) and the threads it was given."""
        import distributed
        import numpy
        import torvelin.dask as dask_functions
        module, calls = dask_functions._torvelin, []

        class Recorder:
            def __getattr__(self, name):
                solve = getattr(module, name)
                if name not in ("eigh", "eigvalsh", "tridiagonalize"):
                    return solve

                def recorded(a, **options):
                    held = {value.__array_interface__["data"][0]
                            for value in distributed.get_worker().data.values()
                            if isinstance(value, numpy.ndarray)}
                    calls.append((a.__array_interface__["data"][0] in held,
                                  options.get("threads")))
                    return solve(a, **options)
                return recorded

        dask_functions._torvelin, dask_functions.recorded_calls = Recorder(), calls

    def restore_solver():
        import torvelin
        import torvelin.dask as dask_functions
        dask_functions._torvelin = torvelin._torvelin
        return dask_functions.__dict__.pop("recorded_calls", [])

    a = client.persist(da.from_array(STACK[:8000], chunks=(1000, 3, 3)))
    distributed.wait(a, timeout=TIMEOUT)
    assert all(chunk.flags.c_contiguous and chunk.dtype == np.complex128
               for chunk in client.compute(a.to_delayed().ravel().tolist(), sync=True))
    cores = client.run(lambda: len(os.sched_getaffinity(0)))
    threads = client.nthreads()  # Dask threads per worker
    client.run(record_solver_calls)
    try:
        for function in ["eigh", "eigvalsh", "tridiagonalize"]:
            for options in [{}, {"threads": 0}]:
                computed(client, as_tuple(getattr(torvelin.dask, function)(a, **options)))
    finally:
        calls = client.run(restore_solver)
    assert sum(len(worker_calls) for worker_calls in calls.values()) == 6 * a.numblocks[0]
    for worker, worker_calls in calls.items():
        # No copy: each chunk solved is an array the worker holds.
        assert all(held for held, _ in worker_calls)
        # threads=0: the worker's cores shared among its Dask threads.
        assert {given for _, given in worker_calls} <= {None, cores[worker] // threads[worker]}


@pytest.mark.parametrize("function", ["eigh", "eigvalsh", "tridiagonalize"])
@pytest.mark.parametrize("argument, options, error, message", [
    (STACK[:4], {}, TypeError, "a must be a dask.array.Array (use torvelin.{f} for NumPy arrays"),
    (da.zeros((4, 3)), {}, ValueError, "a must have shape (..., 3, 3), got shape (4, 3)"),
    (da.zeros((4, 3, 4)), {}, ValueError, "a must have shape (..., 3, 3), got shape (4, 3, 4)"),
    (da.zeros((4, 3, 3))[da.arange(4) > 1], {}, ValueError, "a has chunks of unknown size"),
    (da.zeros((4, 3, 3), dtype=np.float16), {}, TypeError,
     "array type float16 is unsupported in linalg"),
    (da.zeros((4, 3, 3)), {"threads": -1}, ValueError, "threads must be a count >= 0"),
    (da.zeros((4, 3, 3)), {"UPLO": "X"}, ValueError, "UPLO must be 'L'"),
], ids=["numpy", "2-D", "4 columns", "unknown chunks", "float16", "threads", "UPLO"])
def test_bad_input_raises_an_error_naming_it(function, argument, options, error, message):
    with pytest.raises(error, match=re.escape(f"torvelin.dask.{function}: "
                                              + message.format(f=function))):
        getattr(torvelin.dask, function)(argument, **options)


@pytest.mark.parametrize("function, options, message", [
    ("eigh", {"method": "analytic"}, "method must be 'accurate', 'hybrid' or 'ql', got 'analytic'"),
    ("eigvalsh", {"method": "qr"},
     "method must be 'accurate', 'analytic', 'hybrid' or 'ql', got 'qr'"),
    ("eigh", {"check": "no"}, "check must be True or False, got 'no'"),
])
def test_bad_options_raise_before_computing(function, options, message):
    with pytest.raises((TypeError, ValueError),
                       match=re.escape(f"torvelin.dask.{function}: {message}")):
        getattr(torvelin.dask, function)(da.zeros((4, 3, 3)), **options)


def test_torvelin_imports_without_dask_and_torvelin_dask_says_what_is_missing():
    script = (
        "import sys\n"
        "sys.modules['dask'] = None\n"  # import dask now raises ImportError
        "import torvelin\n"
        "assert torvelin.eigvalsh([[1.0, 0, 0], [0, 2, 0], [0, 0, 3]]).tolist() == [1, 2, 3]\n"
        "try:\n"
        "    import torvelin.dask\n"
        "except ImportError as error:\n"
        "    assert 'torvelin.dask needs Dask' in str(error), error\n"
        "else:\n"
        "    raise AssertionError('torvelin.dask imported without Dask')\n"
    )
    subprocess.run([sys.executable, "-c", script], check=True, timeout=TIMEOUT)


def test_the_example_takes_every_method_of_eigvalsh_and_writes_its_eigenvalues(tmp_path):
    with pytest.raises(ValueError) as raised:
        torvelin.eigvalsh(np.eye(3), method="none")
    accepted = re.findall(r"'([a-z]+)'", str(raised.value).split(", got")[0])
    module_location = importlib.util.spec_from_file_location("solve_stack", EXAMPLE)
    example = importlib.util.module_from_spec(module_location)
    module_location.loader.exec_module(example)
    assert example.EIGVALSH_METHODS == accepted

    # The module's default, accurate, named: refused by the example once.
    output = tmp_path / "eigenvalues"
    subprocess.run([sys.executable, EXAMPLE, "--matrices", "3000", "--chunk-size", "1000",
                    "--workers", "1", "--method", "accurate", "--seed", "7",
                    "--output", str(output)], check=True, timeout=TIMEOUT,
                   stdout=subprocess.DEVNULL)
    random = da.random.RandomState(7)
    x = random.uniform(-1, 1, (3000, 3, 3), chunks=(1000, 3, 3)) \
        + 1j * random.uniform(-1, 1, (3000, 3, 3), chunks=(1000, 3, 3))
    a = ((x + da.conj(da.swapaxes(x, -1, -2))) / 2).compute(scheduler="sync")
    assert_same_bits(np.concatenate([np.load(output / f"{k}.npy") for k in range(3)]),
                     torvelin.eigvalsh(a, method="accurate"))


def test_uplo_is_the_second_positional_argument_and_picks_the_triangle(client):
    # Only the upper triangle filled: 'L' sees a diagonal matrix, 'U' the whole one.
    a = np.triu(STACK[:1000])
    lazy = da.from_array(a, chunks=(250, 3, 3))
    for uplo in ("L", "U"):
        (upper_or_lower,) = computed(client, [torvelin.dask.eigvalsh(lazy, uplo)])
        assert_same_bits(upper_or_lower, torvelin.eigvalsh(a, uplo))
    with pytest.raises(TypeError):
        torvelin.dask.eigvalsh(lazy, "L", "accurate")  # the options are keyword-only


def test_chunk_outputs_reuse_the_memory_of_released_ones():
    # A Dask worker's fresh allocations are new mappings whose pages fault in
    # as the solver writes them: a chunk's outputs take the memory of the
    # outputs released before, and never memory an array still uses.
    from torvelin import _torvelin
    first = _torvelin._pooled_empty((1000, 3), np.dtype(np.float64))
    address = first.__array_interface__["data"][0]
    view = first[::2]
    del first
    second = _torvelin._pooled_empty((1000, 3), np.dtype(np.float64))
    assert second.__array_interface__["data"][0] != address  # view keeps it
    del view
    third = _torvelin._pooled_empty((1000, 3), np.dtype(np.float64))
    assert third.__array_interface__["data"][0] == address
    assert third.shape == (1000, 3) and third.dtype == np.float64 and third.flags.c_contiguous
    assert _torvelin._pooled_empty((0, 3, 3), np.dtype(np.complex128)).shape == (0, 3, 3)

    block = STACK[:20_000]
    options = {"check": True}
    layouts = (((3,), np.dtype(np.float64)),)
    w = torvelin.dask._solve_chunk(block, "eigvalsh", options, True, (0,), (0,), layouts)
    np.testing.assert_array_equal(w, torvelin.eigvalsh(block))
    address = w.__array_interface__["data"][0]
    del w
    again = torvelin.dask._solve_chunk(block, "eigvalsh", options, True, (0,), (0,), layouts)
    assert again.__array_interface__["data"][0] == address
