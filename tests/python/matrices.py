"""Test matrices, error measures and direct calls into libTorvelin.so.

random_hermitian is the one generator of random Hermitian stacks of the
Python side: the tests import it from here, and scripts/benchmark-python
(and scripts/benchmark-dask) put this directory on sys.path to import it, so
that a seed means the same matrices everywhere.  The module needs only NumPy
(ctypes and torvelin are imported by Library when it is made).
"""
import ctypes

import numpy as np

EPS = np.finfo(np.float64).eps
TINY = np.finfo(np.float64).tiny  # keeps 0 / 0 (the zero matrix) at 0


def conjugate_transpose(x):
    return np.conj(np.swapaxes(x, -1, -2))


def random_hermitian(count, seed=0, real=False):
    """count Hermitian matrices, shape (count, 3, 3): (X + X^H) / 2 with the
    real parts of X, then (unless real) its imaginary parts, drawn uniform in
    [-1, 1] from numpy.random.default_rng(seed).  real=True gives the real
    parts of the complex matrices of the same seed."""
    rng = np.random.default_rng(seed)
    x = rng.uniform(-1, 1, (count, 3, 3))
    if not real:
        x = x + 1j * rng.uniform(-1, 1, (count, 3, 3))
    return (x + conjugate_transpose(x)) / 2


def with_largest_entry_near_one(a):
    """a times the power of two that puts each matrix's largest part in [0.5, 1)."""
    parts = np.maximum(np.abs(a.real), np.abs(a.imag)).max(axis=(-2, -1))
    _, exponent = np.frexp(parts)
    return np.ldexp(a.real, -exponent[..., None, None]) + 1j * np.ldexp(
        a.imag, -exponent[..., None, None])


def eigenvalue_error(w, reference):
    """Largest eigenvalue difference per matrix, relative to the largest magnitude."""
    return np.abs(w - reference).max(axis=-1) / np.maximum(np.abs(reference).max(axis=-1), TINY)


def residual(a, w, v):
    """||A V - V diag(w)|| / ||A|| per matrix (Frobenius norms)."""
    return np.linalg.norm(a @ v - v * w[..., None, :], axis=(-2, -1)) / np.maximum(
        np.linalg.norm(a, axis=(-2, -1)), TINY)


def orthonormality_error(v):
    return np.linalg.norm(conjugate_transpose(v) @ v - np.eye(3), axis=(-2, -1))


class Library:
    """The routines of the libTorvelin.so the module has loaded, called one
    matrix at a time: the reference for what "the routine sees the matrix as
    given" means."""

    def __init__(self):
        import torvelin  # loads libTorvelin.so
        with open("/proc/self/maps") as maps:
            path = next(line.split()[-1] for line in maps if "libTorvelin.so" in line)
        self.path = path
        library = ctypes.CDLL(path)
        pointer = ctypes.c_void_p
        self._zheevc3 = library._Z7zheevc3PA3_St7complexIdEPd
        self._zheevh3 = library._Z7zheevh3PA3_St7complexIdES2_Pd
        self._zheevq3 = library._Z7zheevq3PA3_St7complexIdES2_Pd
        self._zhetrd3 = library._Z7zhetrd3PA3_St7complexIdES2_PdS3_
        self._zheevc3.argtypes = [pointer, pointer]
        self._zheevh3.argtypes = [pointer, pointer, pointer]
        self._zheevq3.argtypes = [pointer, pointer, pointer]
        self._zhetrd3.argtypes = [pointer, pointer, pointer, pointer]
        self._zhetrd3.restype = None
        del torvelin

    @staticmethod
    def _matrix(a):
        return np.ascontiguousarray(a, dtype=np.complex128)

    def zheevc3(self, a):
        a, w = self._matrix(a), np.empty(3)
        status = self._zheevc3(a.ctypes.data, w.ctypes.data)
        return w, status

    def eigenpairs(self, method, a):
        a, q, w = self._matrix(a), np.empty((3, 3), np.complex128), np.empty(3)
        routine = self._zheevh3 if method == "hybrid" else self._zheevq3
        status = routine(a.ctypes.data, q.ctypes.data, w.ctypes.data)
        return w, q, status

    def zhetrd3(self, a):
        a, q, d, e = self._matrix(a), np.empty((3, 3), np.complex128), np.empty(3), np.empty(2)
        self._zhetrd3(a.ctypes.data, q.ctypes.data, d.ctypes.data, e.ctypes.data)
        return d, e, q
