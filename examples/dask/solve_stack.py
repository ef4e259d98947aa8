#!/usr/bin/python3
"""Eigenvalues of a stack of random 3x3 Hermitian matrices on a Dask cluster.

The stack (1e7 matrices by default, 1.44 GB as complex128) is never held in one
place: each chunk of matrices is drawn by dask.array.random in a worker, made
Hermitian there ((x + x^H) / 2), and solved there by torvelin.dask.eigvalsh.
The eigenvalues go to a directory of .npy files, one per chunk, written by
the workers with dask.array.to_npy_stack (read them back with
dask.array.from_npy_stack(DIR), or numpy.load(DIR/0.npy) for one chunk).
They are first held in the workers' memory (24 bytes per matrix, 240 MB for
1e7), so a progress bar can follow the solve.

By default a LocalCluster of --workers processes is started on this machine;
--scheduler ADDRESS uses a running cluster instead (the workers must be able
to import torvelin and to write to --output, a shared file system).

    PYTHONPATH=build/python /usr/bin/python3 examples/dask/solve_stack.py
    PYTHONPATH=build/python /usr/bin/python3 examples/dask/solve_stack.py \\
        --matrices 1000000 --workers 4 --chunk-size 250000 --output /tmp/eigenvalues
"""
import argparse
import os
import shutil
import sys
import time


# Every method torvelin.eigvalsh takes.
EIGVALSH_METHODS = ["accurate", "analytic", "hybrid", "ql"]


def count(text):
    """A positive integer, also written as 1e7."""
    try:
        value = float(text)
    except ValueError:
        value = float("nan")
    if not (1 <= value < 2**53 and value == int(value)):
        raise argparse.ArgumentTypeError(f"expected a positive integer, got '{text}'")
    return int(value)


def arguments():
    parser = argparse.ArgumentParser(
        description=__doc__.splitlines()[0],
        formatter_class=argparse.ArgumentDefaultsHelpFormatter)
    parser.add_argument("--matrices", type=count, default=10_000_000,
                        help="number of matrices (1e7 is accepted)")
    parser.add_argument("--chunk-size", type=count, default=1_000_000,
                        help="matrices per chunk (one task each)")
    parser.add_argument("--workers", type=count, default=None,
                        help="worker processes of the local cluster (default 2)")
    parser.add_argument("--threads-per-worker", type=count, default=None,
                        help="Dask threads per worker process, chunks solved at once (default 1)")
    parser.add_argument("--solver-threads", type=int, default=None,
                        help="threads= of torvelin.eigvalsh within each chunk "
                             "(0: all cores; default: the function's own)")
    parser.add_argument("--method", choices=EIGVALSH_METHODS, default=None,
                        help="method of torvelin.eigvalsh (default: the function's own, "
                             "accurate)")
    parser.add_argument("--seed", type=int, default=2024)
    parser.add_argument("--output", default="eigenvalues",
                        help="directory for the .npy files (replaced if it holds an earlier run)")
    parser.add_argument("--scheduler", default=None,
                        help="address of a running scheduler (tcp://host:8786) instead of a "
                             "local cluster")
    parsed = parser.parse_args()
    if parsed.solver_threads is not None and parsed.solver_threads < 0:
        parser.error(f"--solver-threads must be >= 0 (0: all cores), got {parsed.solver_threads}")
    if parsed.scheduler and (parsed.workers or parsed.threads_per_worker):
        parser.error("--workers and --threads-per-worker set up a local cluster; with "
                     "--scheduler the running cluster has its own")
    parsed.workers = parsed.workers or 2
    parsed.threads_per_worker = parsed.threads_per_worker or 1
    if os.path.exists(parsed.output) and not os.path.isfile(os.path.join(parsed.output, "info")):
        parser.error(f"--output {parsed.output} exists and is not the output of an earlier run; "
                     "choose another directory")
    return parsed


def main():
    options = arguments()
    try:
        import dask.array as da
        import distributed
        import torvelin.dask
    except ImportError as error:
        sys.exit(f"solve_stack.py: {error}. It needs Dask and distributed (Debian: python3-dask "
                 "python3-distributed) and the torvelin package on the path "
                 "(PYTHONPATH=build/python after building with -DTORVELIN_BUILD_PYTHON=ON).")

    start = time.perf_counter()
    if options.scheduler:
        cluster = None
        client = distributed.Client(options.scheduler, timeout=60)
    else:
        cluster = distributed.LocalCluster(n_workers=options.workers,
                                           threads_per_worker=options.threads_per_worker,
                                           processes=True, dashboard_address=None)
        client = distributed.Client(cluster, timeout=60)
    started = time.perf_counter()
    try:
        print(f"cluster: {len(client.scheduler_info()['workers'])} workers, "
              f"{sum(client.nthreads().values())} threads; dashboard: {client.dashboard_link}"
              if cluster is None else
              f"local cluster: {options.workers} worker processes x "
              f"{options.threads_per_worker} threads")

        # Lazily: nothing is drawn or solved until persist().
        shape, chunks = (options.matrices, 3, 3), (options.chunk_size, 3, 3)
        random = da.random.RandomState(options.seed)
        x = random.uniform(-1, 1, shape, chunks=chunks) \
            + 1j * random.uniform(-1, 1, shape, chunks=chunks)
        a = (x + da.conj(da.swapaxes(x, -1, -2))) / 2
        given = {name: value for name, value in [("method", options.method),
                                                 ("threads", options.solver_threads)]
                 if value is not None}
        w = torvelin.dask.eigvalsh(a, **given)
        print(f"{options.matrices} matrices in {w.numblocks[0]} chunks of up to "
              f"{options.chunk_size}")

        w = client.persist(w)
        distributed.progress(w)  # a text progress bar; returns when every chunk is solved
        print()
        solved = time.perf_counter()

        if os.path.isdir(options.output):
            shutil.rmtree(options.output)
        da.to_npy_stack(options.output, w, axis=0)  # the workers write their chunks
        done = time.perf_counter()
    finally:
        client.close(timeout=60)
        if cluster is not None:
            cluster.close(timeout=60)

    print(f"wall time: cluster start {started - start:.2f} s, solve {solved - started:.2f} s "
          f"({options.matrices / (solved - started) / 1e6:.2f} M matrices/s), writing "
          f"{options.output}/ {done - solved:.2f} s, total {done - start:.2f} s")


if __name__ == "__main__":
    main()
