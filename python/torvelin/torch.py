"""torch.linalg.eigh and eigvalsh for CPU tensors of 3x3 Hermitian matrices.

    import torch, torvelin.torch
    a = torch.randn(100000, 3, 3, dtype=torch.complex128, requires_grad=True)
    w, v = torvelin.torch.eigh(a + a.mH)         # EighResult(eigenvalues, eigenvectors)
    w = torvelin.torch.eigvalsh(a + a.mH, "U")
    loss.backward()                             # through libTorvelinSolve's backward kernel

eigh(A, UPLO='L') and eigvalsh(A, UPLO='L') take CPU tensors of shape
(..., 3, 3) in float32, float64, complex64 or complex128 and return what
torvelin.eigh and torvelin.eigvalsh return for the same array (the tensor is
read in place through NumPy, with its strides; the results are tensors over
the arrays the module wrote), on torch.get_num_threads() threads, with the
same bits for every count.  Square matrices of another order go to
torch.linalg with the same UPLO; tensors on other devices raise RuntimeError.

Gradients: both functions are torch.autograd.Functions whose backward is the
library's native kernel (torvelin.eigh_backward and eigvalsh_backward, one
pass per matrix, the same threads), giving what torch.linalg.eigh's backward
gives, gradients of Hermitian input as torch forms them, and, where torch's
is NaN, a finite gradient at repeated eigenvalues for losses that see a
repeated eigenspace only through its projector (and its eigenvalues
symmetrically).  A loss that depends on the basis chosen inside a repeated
eigenspace, or on the phases of complex eigenvectors, has no gradient: the
backward raises RuntimeError saying which.  Single precision is solved and
differentiated in double and rounded once.  The backward is not
differentiable again.  On torch >= 2.0 the functions also have
setup_context and vmap rules (torch.func.vmap, grad).
"""
import collections

try:
    import torch
except ImportError as error:  # torch is optional for the rest of the package
    raise ImportError(
        "torvelin.torch needs PyTorch, which cannot be imported here "
        f"({error}); install it (Debian: python3-torch) or use torvelin.eigh "
        "and eigvalsh on NumPy arrays") from error

import numpy as np

from . import _torvelin

__all__ = ["eigh", "eigvalsh", "EighResult", "evolution"]

EighResult = collections.namedtuple("EighResult", ["eigenvalues", "eigenvectors"],
                                    module=__name__)
EighResult.__doc__ = "The eigenvalues and eigenvectors torvelin.torch.eigh returns."

_SOLVED = (torch.float32, torch.float64, torch.complex64, torch.complex128)
_SINGLE = (torch.float32, torch.complex64)
# torch >= 2.0: forward without ctx, setup_context and vmap staticmethods.
_SETUP_CONTEXT = hasattr(torch.autograd.Function, "setup_context")


def _checked(function, A, UPLO):
    """Whether torvelin solves A (else torch.linalg does), after the checks."""
    if not isinstance(A, torch.Tensor):
        raise TypeError(f"{function}: A must be a torch.Tensor, got "
                        f"{type(A).__qualname__}")
    if not isinstance(UPLO, str) or UPLO.upper() not in ("L", "U"):
        raise RuntimeError(f"{function}: Expected UPLO argument to be 'L' or 'U', but "
                           f"got {UPLO!r}")
    if A.device.type != "cpu":
        raise RuntimeError(f"{function}: torvelin solves on the CPU, and A is on "
                           f"{A.device}; move it with A.cpu(), or call torch.linalg "
                           "there")
    if A.layout != torch.strided:
        raise RuntimeError(f"{function}: A must be a dense (strided) tensor, got layout "
                           f"{A.layout}")
    if A.dim() < 2 or A.shape[-1] != A.shape[-2] or A.shape[-1] != 3:
        return False  # torch.linalg's own answer, or its error
    if A.dtype not in _SOLVED:
        raise RuntimeError(f"{function}: A must be float32, float64, complex64 or "
                           f"complex128, got {A.dtype}")
    return True


def _array(tensor):
    """The tensor's data as a NumPy array, without a copy where it has plain
    strides (conjugate and negative views are resolved first)."""
    tensor = tensor.detach()
    if tensor.is_conj():
        tensor = tensor.resolve_conj()
    if tensor.is_neg():
        tensor = tensor.resolve_neg()
    return tensor.numpy()


def _threads():
    return torch.get_num_threads()


def _solve(function, A, UPLO, eigenvalues_only, eigenvectors_too=False):
    array = _array(A)
    try:
        if eigenvalues_only:
            w = _torvelin.eigvalsh(array, UPLO, threads=_threads())
            if not eigenvectors_too:
                return torch.from_numpy(w)
            v = _torvelin.eigh(array, UPLO, threads=_threads()).eigenvectors
            return torch.from_numpy(w), torch.from_numpy(v)
        w, v = _torvelin.eigh(array, UPLO, threads=_threads())
        return torch.from_numpy(w), torch.from_numpy(v)
    except np.linalg.LinAlgError as error:
        # torvelin's message without its advice on check=False, which this
        # module does not have.
        message = str(error).split(": ", 1)[-1].split("; pass check=False")[0]
        raise torch.linalg.LinAlgError(f"{function}: {message}") from None


def _gradient(function, w, v, w_bar, v_bar):
    """The cotangent of A from the libTorvelinSolve kernel (w None: eigvalsh's)."""
    if w_bar is None and v_bar is None:
        return None
    wide = torch.complex128 if v.is_complex() else torch.float64
    epsilon = 2.0 ** -23 if v.dtype in _SINGLE else None

    def wide_array(tensor, dtype):
        return None if tensor is None else _array(tensor.to(dtype))

    try:
        if w is None:
            gradient = _torvelin.eigvalsh_backward(
                wide_array(v, wide), wide_array(w_bar, torch.float64),
                threads=_threads(), epsilon=epsilon)
        else:
            gradient = _torvelin.eigh_backward(
                wide_array(w, torch.float64), wide_array(v, wide),
                wide_array(w_bar, torch.float64), wide_array(v_bar, wide),
                threads=_threads(), epsilon=epsilon)
    except RuntimeError as error:
        raise RuntimeError(f"{function} backward: " + str(error).split(": ", 1)[-1]) \
            from None
    return torch.from_numpy(gradient).to(v.dtype)


def _moved(tensor, dimension, size):
    """The tensor with its vmapped dimension first (broadcast when None)."""
    if tensor is None:
        return None
    if dimension is None:
        return tensor.expand(size, *tensor.shape)
    return tensor.movedim(dimension, 0)


def _not_twice(function):
    def backward(ctx, *gradients):
        raise RuntimeError(f"{function}: the backward is not differentiable again (no "
                           "second derivatives); use torch.linalg for those")
    return staticmethod(backward)


# The backward as a function of its own, so that transforms (vmap over grad)
# see a rule for it rather than NumPy calls.
class _EighBackward(torch.autograd.Function):
    backward = _not_twice("torvelin.torch.eigh")

    if _SETUP_CONTEXT:
        @staticmethod
        def forward(w, v, w_bar, v_bar):
            return _gradient("torvelin.torch.eigh", w, v, w_bar, v_bar)

        @staticmethod
        def setup_context(ctx, inputs, output):
            pass

        @staticmethod
        def vmap(info, in_dims, w, v, w_bar, v_bar):
            size = info.batch_size
            arguments = [_moved(t, d, size) for t, d in zip((w, v, w_bar, v_bar), in_dims)]
            return _EighBackward.apply(*arguments), 0
    else:
        @staticmethod
        def forward(ctx, w, v, w_bar, v_bar):
            return _gradient("torvelin.torch.eigh", w, v, w_bar, v_bar)


class _EigvalshBackward(torch.autograd.Function):
    backward = _not_twice("torvelin.torch.eigvalsh")

    if _SETUP_CONTEXT:
        @staticmethod
        def forward(v, w_bar):
            return _gradient("torvelin.torch.eigvalsh", None, v, w_bar, None)

        @staticmethod
        def setup_context(ctx, inputs, output):
            pass

        @staticmethod
        def vmap(info, in_dims, v, w_bar):
            size = info.batch_size
            return _EigvalshBackward.apply(_moved(v, in_dims[0], size),
                                           _moved(w_bar, in_dims[1], size)), 0
    else:
        @staticmethod
        def forward(ctx, v, w_bar):
            return _gradient("torvelin.torch.eigvalsh", None, v, w_bar, None)


def _save_eigh(ctx, output):
    ctx.set_materialize_grads(False)
    ctx.save_for_backward(*output)


def _save_eigvalsh(ctx, output):
    ctx.set_materialize_grads(False)
    ctx.save_for_backward(output[1])
    ctx.mark_non_differentiable(output[1])


class _Eigh(torch.autograd.Function):
    @staticmethod
    def backward(ctx, w_bar, v_bar):
        w, v = ctx.saved_tensors
        if w_bar is None and v_bar is None:
            return None, None
        return _EighBackward.apply(w, v, w_bar, v_bar), None

    if _SETUP_CONTEXT:
        @staticmethod
        def forward(A, UPLO):
            return _solve("torvelin.torch.eigh", A, UPLO, False)

        setup_context = staticmethod(lambda ctx, inputs, output: _save_eigh(ctx, output))

        @staticmethod
        def vmap(info, in_dims, A, UPLO):
            return _Eigh.apply(_moved(A, in_dims[0], info.batch_size), UPLO), (0, 0)
    else:
        @staticmethod
        def forward(ctx, A, UPLO):
            output = _solve("torvelin.torch.eigh", A, UPLO, False)
            _save_eigh(ctx, output)
            return output


# eigvalsh under autograd: the eigenvalues of torvelin.eigvalsh, and the
# eigenvectors of torvelin.eigh for the backward (a second output, not
# differentiable, that eigvalsh drops).
class _Eigvalsh(torch.autograd.Function):
    @staticmethod
    def backward(ctx, w_bar, v_bar):
        v, = ctx.saved_tensors
        if w_bar is None:
            return None, None
        return _EigvalshBackward.apply(v, w_bar), None

    if _SETUP_CONTEXT:
        @staticmethod
        def forward(A, UPLO):
            return _solve("torvelin.torch.eigvalsh", A, UPLO, True, eigenvectors_too=True)

        setup_context = staticmethod(
            lambda ctx, inputs, output: _save_eigvalsh(ctx, output))

        @staticmethod
        def vmap(info, in_dims, A, UPLO):
            return _Eigvalsh.apply(_moved(A, in_dims[0], info.batch_size), UPLO), (0, 0)
    else:
        @staticmethod
        def forward(ctx, A, UPLO):
            output = _solve("torvelin.torch.eigvalsh", A, UPLO, True, eigenvectors_too=True)
            _save_eigvalsh(ctx, output)
            return output


def _differentiated(A):
    return torch.is_grad_enabled() and A.requires_grad


def eigh(A, UPLO="L"):
    """Eigenvalues (ascending) and eigenvectors of the Hermitian matrices A, shape
    (..., 3, 3), as torch.linalg.eigh returns them: EighResult(eigenvalues,
    eigenvectors), v[..., :, k] the unit eigenvector of w[..., k]; UPLO 'L' (the
    default) reads the lower triangle, 'U' the upper one.  See the module's help."""
    if not _checked("torvelin.torch.eigh", A, UPLO):
        return EighResult(*torch.linalg.eigh(A, UPLO=UPLO))
    if _differentiated(A):
        return EighResult(*_Eigh.apply(A, UPLO))
    return EighResult(*_solve("torvelin.torch.eigh", A, UPLO, False))


def eigvalsh(A, UPLO="L"):
    """Eigenvalues (ascending) of the Hermitian matrices A, shape (..., 3, 3), as
    torch.linalg.eigvalsh returns them.  See the module's help."""
    if not _checked("torvelin.torch.eigvalsh", A, UPLO):
        return torch.linalg.eigvalsh(A, UPLO=UPLO)
    if _differentiated(A):
        return _Eigvalsh.apply(A, UPLO)[0]
    return _solve("torvelin.torch.eigvalsh", A, UPLO, True)


# ---------------------------------------------------------------------------
# The evolution operator exp(-i t H).
#
# For a real loss of U = exp(-i t H) with cotangent G (torch's convention for
# complex tensors), the map E -> L(H, E) = d/ds exp(-i t (H + s E)) is
# complex-linear, so the cotangent of H is its adjoint applied to G.  With
# H = V diag(w) V^H, L(E) = V (F o (V^H E V)) V^H, and the adjoint of that is
# V (conj(F) o (V^H G V)) V^H; conj(F_ij) = conj((e^{-i t w_i} - e^{-i t w_j})
# / (w_i - w_j)) is F_ij at -t, so the cotangent of H is L(H, G) at -t:
# torvelin.evolution_frechet(H, G, -t), the gradient torch.linalg.matrix_exp
# gives for -1j t H at a Hermitian H (not folded onto the triangle read, as
# torch's eigh does not fold its own).  The cotangent of a real t is
# Re sum conj(G) o (-i H U), summed over the axes t was broadcast along.


def _hermitian(A, UPLO):
    """The Hermitian matrix the triangle UPLO of A stands for."""
    if UPLO.upper() == "L":
        lower = torch.tril(A, -1)
    else:
        lower = torch.triu(A, 1).mH
    diagonal = torch.diagonal(A, dim1=-2, dim2=-1).real
    return lower + lower.mH + torch.diag_embed(diagonal).to(A.dtype)


def _time_array(t):
    if isinstance(t, torch.Tensor):
        if t.is_complex():
            raise TypeError("torvelin.torch.evolution: t must be real, got "
                            f"{t.dtype}")
        return _array(t.to(torch.float64))
    return t


def _evolve(function, H, E, t, UPLO):
    try:
        if E is None:
            return torch.from_numpy(np.asarray(_torvelin.evolution(
                _array(H), _time_array(t), UPLO, threads=_threads())))
        return torch.from_numpy(np.asarray(_torvelin.evolution_frechet(
            _array(H), _array(E), _time_array(t), UPLO, threads=_threads())))
    except np.linalg.LinAlgError as error:
        message = str(error).split(": ", 1)[-1].split("; pass check=False")[0]
        raise torch.linalg.LinAlgError(f"{function}: {message}") from None


def _summed_to(gradient, shape):
    """gradient summed over the axes along which a tensor of shape was
    broadcast to gradient's shape."""
    while gradient.dim() > len(shape):
        gradient = gradient.sum(0)
    for axis, length in enumerate(shape):
        if length == 1 and gradient.shape[axis] != 1:
            gradient = gradient.sum(axis, keepdim=True)
    return gradient


class _Evolution(torch.autograd.Function):
    @staticmethod
    def forward(ctx, H, t, UPLO):
        U = _evolve("torvelin.torch.evolution", H, None, t, UPLO)
        ctx.UPLO = UPLO
        ctx.t = t
        ctx.save_for_backward(H, U)
        return U

    @staticmethod
    def backward(ctx, G):
        H, U = ctx.saved_tensors
        t = ctx.t
        grad_H = grad_t = None
        wide = G.to(torch.complex128)
        if ctx.needs_input_grad[0]:
            minus_t = -t.detach() if isinstance(t, torch.Tensor) else -t
            # Broadcast H to G's batch shape, then back to H's own.
            H_wide = H.detach().expand(*G.shape[:-2], 3, 3)
            gradient = _evolve("torvelin.torch.evolution backward", H_wide, wide,
                               minus_t, ctx.UPLO)
            gradient = _summed_to(gradient, H.shape)
            grad_H = gradient.to(H.dtype) if H.is_complex() else gradient.real.to(H.dtype)
        if isinstance(t, torch.Tensor) and ctx.needs_input_grad[1]:
            hermitian = _hermitian(H.detach().to(torch.complex128), ctx.UPLO)
            derivative = -1j * (hermitian @ U.to(torch.complex128))
            per_matrix = (wide.conj() * derivative).real.sum((-2, -1))
            grad_t = _summed_to(per_matrix, t.shape).to(t.dtype)
        return grad_H, grad_t, None


def evolution(H, t=1.0, UPLO="L"):
    """The evolution operators U = exp(-1j * t * H), shape (..., 3, 3), of the
    Hermitian matrices H (CPU tensors of shape (..., 3, 3), the triangle UPLO
    read), as torvelin.evolution computes them; t a float or a real tensor
    that broadcasts against H.shape[:-2].  Differentiable in H and t: the
    backward of H is torvelin.evolution_frechet at -t (the adjoint of the
    Frechet derivative), finite at repeated eigenvalues."""
    function = "torvelin.torch.evolution"
    if not isinstance(H, torch.Tensor):
        raise TypeError(f"{function}: H must be a torch.Tensor, got "
                        f"{type(H).__qualname__}")
    if not isinstance(UPLO, str) or UPLO.upper() not in ("L", "U"):
        raise RuntimeError(f"{function}: Expected UPLO argument to be 'L' or 'U', but "
                           f"got {UPLO!r}")
    if H.device.type != "cpu":
        raise RuntimeError(f"{function}: torvelin solves on the CPU, and H is on "
                           f"{H.device}")
    if H.dim() < 2 or H.shape[-2:] != (3, 3):
        raise RuntimeError(f"{function}: H must have shape (..., 3, 3), got "
                           f"{tuple(H.shape)}")
    if H.dtype not in _SOLVED:
        raise RuntimeError(f"{function}: H must be float32, float64, complex64 or "
                           f"complex128, got {H.dtype}")
    wants_time = isinstance(t, torch.Tensor) and t.requires_grad
    if torch.is_grad_enabled() and (H.requires_grad or wants_time):
        return _Evolution.apply(H, t, UPLO)
    return _evolve(function, H, None, t, UPLO)
