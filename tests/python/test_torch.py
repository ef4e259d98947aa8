"""torvelin.torch: the forward against torvelin's, the backward against torch's
gradcheck and against finite differences at repeated eigenvalues (where
torch.linalg's is NaN), the errors the backward raises, the other sizes and
devices; one table of cases."""
import math
import os
import subprocess
import sys

import numpy as np
import pytest

torch = pytest.importorskip("torch", reason="torvelin.torch needs PyTorch (Debian: python3-torch)")

import torvelin  # noqa: E402
import torvelin.torch as tt  # noqa: E402


def hermitian(a):
    return (a + a.mH) / 2


def projectors(v):
    """v_k v_k^H for every column k: shape (..., 3, 3, 3), free of the phases."""
    columns = v.mT
    return columns.unsqueeze(-1) * columns.conj().unsqueeze(-2)


def rotated(spectrum, dtype, seed, scale=1.0):
    """U diag(spectrum) U^H * scale, U a random unitary (orthogonal) matrix."""
    generator = torch.Generator().manual_seed(seed)
    x = torch.randn(3, 3, dtype=dtype, generator=generator)
    u, _ = torch.linalg.qr(x)
    a = u @ torch.diag(torch.tensor(spectrum, dtype=dtype)) @ u.mH
    return hermitian(a) * scale


def weights(dtype, seed):
    generator = torch.Generator().manual_seed(seed)
    return hermitian(torch.randn(3, 3, dtype=dtype, generator=generator))


def top_projector_loss(w, v, weight):
    return (weight.conj() * projectors(v)[2]).real.sum()


def span_loss(w, v, weight):
    """Of the projector onto the span of the first two eigenvectors."""
    p = projectors(v)
    return (weight.conj() * (p[0] + p[1])).real.sum()


def first_vector_loss(w, v, weight):
    """Of the first eigenvector of the pair alone: turns with its basis."""
    return (weight.conj() * projectors(v)[0]).real.sum()


def finite_difference_check(a, loss, seed):
    """The gradient of loss(eigh(a)) against central differences along random
    Hermitian directions, the step relative to a's size."""
    weight = weights(a.dtype, seed)
    a = a.detach().requires_grad_()
    w, v = tt.eigh(a)
    gradient, = torch.autograd.grad(loss(w, v, weight), a)
    assert torch.isfinite(gradient).all()
    size = a.detach().abs().max().item()
    step = 1e-6 * size
    for trial in range(3):
        direction = weights(a.dtype, seed + 100 + trial)
        with torch.no_grad():
            plus = loss(*tt.eigh(a + step * direction), weight)
            minus = loss(*tt.eigh(a - step * direction), weight)
        difference = ((plus - minus) / (2 * step)).item()
        predicted = (gradient.conj() * direction).real.sum().item()
        assert predicted == pytest.approx(difference, rel=1e-5, abs=1e-7 / size)


def gradcheck_eigh(dtype):
    a = torch.randn(4, 3, 3, dtype=dtype, generator=torch.Generator().manual_seed(1))

    def function(x):
        w, v = tt.eigh(hermitian(x))
        return w, projectors(v)
    assert torch.autograd.gradcheck(function, (a.requires_grad_(),))
    # The upper triangle too, on an input whose triangles differ.
    assert torch.autograd.gradcheck(lambda x: tt.eigh(x + x.mH, "U")[0], (a,))


def gradcheck_eigvalsh(dtype):
    a = torch.randn(4, 3, 3, dtype=dtype, generator=torch.Generator().manual_seed(2))
    assert torch.autograd.gradcheck(lambda x: tt.eigvalsh(hermitian(x)), (a.requires_grad_(),))


def against_torch_backward(dtype):
    """The same gradient as torch.linalg.eigh's backward on distinct spectra."""
    a = hermitian(torch.randn(50, 3, 3, dtype=dtype, generator=torch.Generator().manual_seed(3)))
    weight = weights(dtype, 4)
    gradients = []
    for solver in (tt.eigh, torch.linalg.eigh):
        x = a.clone().requires_grad_()
        w, v = solver(x)
        loss = (w * torch.arange(3.0, dtype=w.dtype)).sum() + span_loss(w, v, weight)
        gradients.append(torch.autograd.grad(loss, x)[0])
    torch.testing.assert_close(gradients[0], gradients[1], rtol=1e-10, atol=1e-10)


def repeated_pair(loss, dtype, scale):
    a = rotated([1.0, 1.0, 2.0], dtype, seed=5, scale=scale)
    finite_difference_check(a, loss, seed=6)


def identity_smooth_loss(dtype):
    """exp of the eigenvalues and the sum of every projector (the identity):
    torch.linalg.eigh's gradient is NaN here, the exact one e I."""
    a = torch.eye(3, dtype=dtype, requires_grad=True)
    w, v = tt.eigh(a)
    loss = w.exp().sum() + projectors(v).sum(0).diagonal().real.sum()
    gradient, = torch.autograd.grad(loss, a)
    torch.testing.assert_close(gradient, math.e * torch.eye(3, dtype=dtype))


def raises_in_backward(loss, dtype, pattern):
    a = rotated([1.0, 1.0, 2.0], dtype, seed=7).requires_grad_()
    w, v = tt.eigh(a)
    with pytest.raises(RuntimeError, match=pattern):
        loss(w, v, weights(dtype, 8)).backward()


def phase_dependent(dtype):
    a = hermitian(torch.randn(20, 3, 3, dtype=dtype, generator=torch.Generator().manual_seed(14)))
    w, v = tt.eigh(a.requires_grad_())
    with pytest.raises(RuntimeError, match="depends on that phase"):
        (v[..., 0].sum(-1).real + v[..., 0].sum(-1).imag).sum().backward()


def single_precision(dtype):
    """float32 and complex64: the bits torvelin gives for the same array, and a
    gradient close to the double one."""
    generator = torch.Generator().manual_seed(9)
    a = hermitian(torch.randn(20, 3, 3, dtype=dtype, generator=generator))
    w, v = tt.eigh(a)
    expected_w, expected_v = torvelin.eigh(a.numpy())
    assert w.dtype == torch.float32 and v.dtype == dtype
    assert np.array_equal(w.numpy(), expected_w) and np.array_equal(v.numpy(), expected_v)
    assert np.array_equal(tt.eigvalsh(a).numpy(), torvelin.eigvalsh(a.numpy()))
    weight = weights(dtype, 10)
    gradients = []
    for x in (a, a.to(torch.complex128 if a.is_complex() else torch.float64)):
        x = x.clone().requires_grad_()
        w, v = tt.eigh(x)
        gradients.append(torch.autograd.grad(w.sum() + span_loss(w, v, weight.to(x.dtype)), x)[0])
    assert gradients[0].dtype == dtype
    torch.testing.assert_close(gradients[0], gradients[1].to(dtype), rtol=1e-4, atol=1e-4)
    # A repeated pair in single precision is still one eigenvalue.
    b = rotated([1.0, 1.0, 2.0], dtype, seed=11).requires_grad_()
    w, v = tt.eigh(b)
    assert torch.isfinite(torch.autograd.grad(span_loss(w, v, weight), b)[0]).all()


def forward_as_torvelin(dtype):
    """The results are torvelin's, for contiguous and strided tensors, both
    triangles, several batch axes."""
    a = torch.randn(2, 5, 3, 3, dtype=dtype, generator=torch.Generator().manual_seed(12))
    for tensor in (a, a.mT, a[:, ::2]):
        for uplo in ("L", "U"):
            w, v = tt.eigh(tensor, uplo)
            expected_w, expected_v = torvelin.eigh(tensor.numpy(), uplo)
            assert np.array_equal(w.numpy(), expected_w)
            assert np.array_equal(v.numpy(), expected_v)
            assert np.array_equal(tt.eigvalsh(tensor, uplo).numpy(),
                                  torvelin.eigvalsh(tensor.numpy(), uplo))
    # A conjugate view is read as its values.
    if a.is_complex():
        assert np.array_equal(tt.eigvalsh(a.conj()).numpy(),
                              torvelin.eigvalsh(a.conj().resolve_conj().numpy()))


def other_sizes(dtype):
    for n in (1, 2, 4):
        a = torch.randn(3, n, n, dtype=dtype, generator=torch.Generator().manual_seed(n))
        for uplo in ("L", "U"):
            w, v = tt.eigh(a, uplo)
            expected = torch.linalg.eigh(a, UPLO=uplo)
            assert torch.equal(w, expected.eigenvalues) and torch.equal(v, expected.eigenvectors)
            assert torch.equal(tt.eigvalsh(a, uplo), torch.linalg.eigvalsh(a, UPLO=uplo))
    with pytest.raises(RuntimeError, match="at least 2 dimensions"):
        tt.eigh(torch.zeros(3, dtype=dtype))


def errors(dtype):
    with pytest.raises(RuntimeError, match="on the CPU, and A is on meta"):
        tt.eigh(torch.empty(3, 3, dtype=dtype, device="meta"))
    with pytest.raises(RuntimeError, match="UPLO"):
        tt.eigvalsh(torch.eye(3, dtype=dtype), "X")
    with pytest.raises(RuntimeError, match="got torch.int64"):
        tt.eigh(torch.eye(3, dtype=torch.int64))
    with pytest.raises(TypeError, match="torch.Tensor"):
        tt.eigh(np.eye(3))
    nan = torch.full((2, 3, 3), float("nan"), dtype=dtype)
    with pytest.raises(torch.linalg.LinAlgError, match="torvelin.torch.eigh: 2 of 2 matrices"):
        tt.eigh(nan)
    a = rotated([1.0, 2.0, 3.0], dtype, seed=13).requires_grad_()
    w, v = tt.eigh(a)
    with pytest.raises(RuntimeError, match="NaN or infinity"):
        (w * float("inf")).sum().backward()
    w, v = tt.eigh(a)
    gradient, = torch.autograd.grad(w.sum(), a, create_graph=True)
    with pytest.raises(RuntimeError, match="not differentiable again"):
        gradient.sum().backward()


def without_torch(dtype):
    """Importing torvelin.torch where torch cannot be imported says why."""
    code = ("import sys; sys.modules['torch'] = None\n"
            "try:\n    import torvelin.torch\nexcept ImportError as e:\n    print(e)\n")
    output = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                            check=True).stdout
    assert "torvelin.torch needs PyTorch" in output


EXAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                       "examples", "torch", "fit_hamiltonian.py")


def example_converges(dtype):
    """The example fits through the crossing (it asserts so itself)."""
    output = subprocess.run([sys.executable, EXAMPLE], capture_output=True, text=True,
                            check=True).stdout
    assert "torch.linalg.eigh   [nan, nan]" in output and "crossed at iteration" in output


def vmap_rule(dtype):
    vmap = getattr(getattr(torch, "func", None), "vmap", None)
    if vmap is None:
        pytest.skip("torch.func.vmap needs torch >= 2.0")
    a = hermitian(torch.randn(4, 3, 3, dtype=dtype))
    w, v = vmap(tt.eigh)(a)
    assert torch.equal(w, tt.eigh(a)[0])
    gradient = vmap(torch.func.grad(lambda x: tt.eigvalsh(x).sum()))(a)
    torch.testing.assert_close(gradient, torch.eye(3, dtype=dtype).expand(4, 3, 3))


REAL, COMPLEX = torch.float64, torch.complex128
CASES = {
    "gradcheck eigh float64": (gradcheck_eigh, REAL),
    "gradcheck eigh complex128": (gradcheck_eigh, COMPLEX),
    "gradcheck eigvalsh float64": (gradcheck_eigvalsh, REAL),
    "gradcheck eigvalsh complex128": (gradcheck_eigvalsh, COMPLEX),
    "torch's gradient float64": (against_torch_backward, REAL),
    "torch's gradient complex128": (against_torch_backward, COMPLEX),
    "diag(1,1,2): top projector": (lambda d: repeated_pair(top_projector_loss, d, 1.0), COMPLEX),
    "diag(1,1,2): 2-D span": (lambda d: repeated_pair(span_loss, d, 1.0), COMPLEX),
    "diag(1,1,2): 2-D span, real": (lambda d: repeated_pair(span_loss, d, 1.0), REAL),
    "diag(1,1,2) * 2^60: top projector":
        (lambda d: repeated_pair(top_projector_loss, d, 2.0 ** 60), COMPLEX),
    "diag(1,1,2) * 2^60: 2-D span": (lambda d: repeated_pair(span_loss, d, 2.0 ** 60), COMPLEX),
    "identity, smooth loss": (identity_smooth_loss, COMPLEX),
    "identity, smooth loss, real": (identity_smooth_loss, REAL),
    "basis-dependent loss raises":
        (lambda d: raises_in_backward(first_vector_loss, d, "basis chosen inside"), COMPLEX),
    "basis-dependent loss raises, real":
        (lambda d: raises_in_backward(first_vector_loss, d, "basis chosen inside"), REAL),
    "phase-dependent loss raises": (phase_dependent, COMPLEX),
    "float32 forward and backward": (single_precision, torch.float32),
    "complex64 forward and backward": (single_precision, torch.complex64),
    "results are torvelin's, float64": (forward_as_torvelin, REAL),
    "results are torvelin's, complex128": (forward_as_torvelin, COMPLEX),
    "n != 3 goes to torch.linalg": (other_sizes, COMPLEX),
    "n != 3 goes to torch.linalg, real": (other_sizes, REAL),
    "errors": (errors, COMPLEX),
    "ImportError without torch": (without_torch, None),
    "the example fits through a crossing": (example_converges, None),
    "vmap (torch >= 2.0)": (vmap_rule, COMPLEX),
}


@pytest.mark.parametrize("name", list(CASES))
def test_torch(name):
    check, dtype = CASES[name]
    check(dtype)
