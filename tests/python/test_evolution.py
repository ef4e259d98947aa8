"""torvelin.evolution and evolution_frechet: agreement with the exponential,
broadcasting of t, dtypes, errors, and torvelin.torch.evolution's backward."""
import os
import subprocess
import sys

import numpy as np
import pytest
import scipy.linalg

import torvelin

RNG = np.random.default_rng(27)


def hermitian(shape, scale=1.0, real=False):
    a = RNG.standard_normal(shape + (3, 3))
    if not real:
        a = a + 1j * RNG.standard_normal(shape + (3, 3))
    return scale * (a + np.swapaxes(a, -1, -2).conj()) / 2


def exact(H, t):
    return scipy.linalg.expm(-1j * t * H)


CASES = {
    "distinct": (hermitian(()), 0.8),
    "negative time": (hermitian(()), -3.0),
    "repeated": (np.ones((3, 3)), 1.5),
    "close": (np.diag([0.5, 0.5 + 1e-13, -1.0]).astype(complex), 2.0),
    "diagonal": (np.diag([0.1, -0.4, 0.9]), 4.0),
    "tiny, long time": (1e-150 * hermitian(()), 1e150),
    "t = 0": (hermitian(()), 0.0),
}


@pytest.mark.parametrize("name", CASES)
def test_agrees_with_the_exponential_and_is_unitary(name):
    H, t = CASES[name]
    U = torvelin.evolution(H, t)
    scaled = H * 1e150 if name == "tiny, long time" else H
    reference = exact(scaled, t * 1e-150 if name == "tiny, long time" else t)
    size = 1 + abs(t) * np.abs(H).sum(0).max()
    assert np.abs(U - reference).max() <= 30 * 2.0 ** -52 * size
    assert np.abs(U.conj().T @ U - np.eye(3)).max() <= 16 * 2.0 ** -52
    if t == 0:
        assert np.array_equal(U, np.eye(3))


def test_time_broadcasts_against_the_batch_axes():
    H = hermitian((4,))
    t = np.array([[0.5], [-2.0]])
    U = torvelin.evolution(H, t)
    assert U.shape == (2, 4, 3, 3)
    for i in range(2):
        for k in range(4):
            single = torvelin.evolution(H[k], t[i, 0])
            assert np.array_equal(U[i, k], single)
    per_matrix = np.linspace(-3, 3, 4)
    U = torvelin.evolution(H, per_matrix, threads=0)
    for k in range(4):
        assert np.array_equal(U[k], torvelin.evolution(H[k], per_matrix[k]))
    with pytest.raises(ValueError, match="broadcast"):
        torvelin.evolution(H, np.zeros(3))


def test_triangles_dtypes_and_real_input():
    H = hermitian((5,))
    lower = np.tril(H)
    upper = np.triu(H)
    assert np.array_equal(torvelin.evolution(lower, 0.3),
                          torvelin.evolution(upper, 0.3, "U"))
    assert torvelin.evolution(H.astype(np.complex64)).dtype == np.complex64
    assert torvelin.evolution(H.real.astype(np.float32)).dtype == np.complex64
    real = H.real.copy()
    assert np.array_equal(torvelin.evolution(real, 0.4),
                          torvelin.evolution(real.astype(complex), 0.4))
    with pytest.raises(TypeError):
        torvelin.evolution(H, 1j)
    with pytest.raises(ValueError, match="UPLO"):
        torvelin.evolution(H, 1.0, "X")
    with pytest.raises(ValueError, match=r"\(\.\.\., 3, 3\)"):
        torvelin.evolution(np.eye(4))
    with pytest.raises(np.linalg.LinAlgError):
        torvelin.evolution(np.zeros(3))


def test_failed_matrices_raise_or_report_their_status():
    H = hermitian((6,))
    H[2, 1, 0] = np.nan
    t = np.ones(6)
    t[4] = np.inf
    with pytest.raises(np.linalg.LinAlgError, match=r"2 of 6 matrices.*\(2,\)") as error:
        torvelin.evolution(H, t)
    assert error.value.status == torvelin.STATUS_NON_FINITE_INPUT
    U, status = torvelin.evolution(H, t, check=False)
    assert list(status) == [0, 0, 1, 0, 1, 0]
    assert np.isnan(U[2]).all() and np.isnan(U[4]).all()
    _, status = torvelin.evolution(10 * hermitian(()), 1e308, check=False)
    assert status == torvelin.STATUS_NON_FINITE_RESULT


def test_frechet_derivative_against_central_differences():
    H = hermitian((3,))
    E = hermitian((3,))
    t = 1.7
    L = torvelin.evolution_frechet(H, E, t)
    step = 1e-6
    central = (torvelin.evolution(H + step * E, t)
               - torvelin.evolution(H - step * E, t)) / (2 * step)
    assert np.abs(L - central).max() < 1e-8
    # Repeated eigenvalues: finite, -i t e^{-i t lambda} E for H = lambda I.
    L = torvelin.evolution_frechet(2.0 * np.eye(3), E[0], t)
    assert np.abs(L - (-1j * t * np.exp(-2j * t)) * E[0]).max() < 1e-14


EXAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                       "examples", "oscillations", "matter_probabilities.py")


def test_oscillation_example_agrees_with_numpy_and_saves_its_plot(tmp_path):
    """The example on a small grid: it checks the NumPy route and the sum of
    the probabilities itself, and writes a PNG."""
    pytest.importorskip("matplotlib")
    plot = tmp_path / "probabilities.png"
    output = subprocess.run([sys.executable, EXAMPLE, "--energies", "300", "--repeats", "1",
                             "--output", str(plot)],
                            capture_output=True, text=True, check=True).stdout
    assert "numpy eigh + exp + products" in output and "peaks at" in output
    assert plot.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


torch = pytest.importorskip("torch")
import torvelin.torch  # noqa: E402


def test_torch_backward_passes_gradcheck():
    torch.manual_seed(1)
    X = torch.randn(3, 3, 3, dtype=torch.complex128, requires_grad=True)
    t = torch.tensor([0.4, -1.1, 2.5], dtype=torch.float64, requires_grad=True)
    assert torch.autograd.gradcheck(
        lambda X, t: torvelin.torch.evolution(X + X.mH, t), (X, t))
    assert torch.autograd.gradcheck(
        lambda X: torvelin.torch.evolution(X + X.mH, 0.9, "U"), (X,))


def test_torch_backward_is_that_of_matrix_exp_and_finite_when_repeated():
    torch.manual_seed(2)
    X = torch.randn(4, 3, 3, dtype=torch.complex128)
    G = torch.randn(4, 3, 3, dtype=torch.complex128)
    for H in (X + X.mH, torch.eye(3, dtype=torch.complex128).expand(4, 3, 3) * 1.5):
        H = H.clone().requires_grad_()
        (torvelin.torch.evolution(H, 0.7) * G.conj()).real.sum().backward()
        ours = H.grad.clone()
        H.grad = None
        (torch.linalg.matrix_exp(-0.7j * H) * G.conj()).real.sum().backward()
        assert torch.isfinite(ours).all()
        assert (ours - H.grad).abs().max() < 1e-12
