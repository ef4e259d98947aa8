#!/usr/bin/python3
"""Fits a 3x3 Hamiltonian's parameters to measured eigenvalues by gradient
descent, through a crossing of two eigenvalues, with torvelin.torch.

The model: a level of energy t0 coupled by t1 to a level at 5, beside a
level at 2 t0 - 1 that couples to nothing,

    H(t) = [[t0, 0,          t1],
            [0,  2 t0 - 1,   0 ],
            [t1, 0,          5 ]].

As t0 grows, the uncoupled level climbs twice as fast as the other and
crosses it: a true crossing, where the two eigenvalues are equal (exactly
so at t = (1, 0)).  The measurements, at the true parameters t = (2, 0.5):
the three eigenvalues and the weight of the first site in the top
eigenvector, |v_2[0]|^2 (the top eigenvector is isolated, so this does not
depend on the basis chosen inside the crossing pair).  The fit starts at
t = (0, 0.1), below the crossing, and has to pass it.  At the exact crossing
torch.linalg.eigh's gradient is NaN (its 1 / (w_1 - w_0) meets a zero), and
torvelin.torch's is finite.

    PYTHONPATH=build/python /usr/bin/python3 examples/torch/fit_hamiltonian.py
"""
import torch

import torvelin.torch

TRUE = torch.tensor([2.0, 0.5], dtype=torch.float64)


def hamiltonian(t):
    zero = torch.zeros((), dtype=t.dtype)
    return torch.stack([torch.stack([t[0], zero, t[1]]),
                        torch.stack([zero, 2 * t[0] - 1, zero]),
                        torch.stack([t[1], zero, zero + 5])])


def observables(t, eigh):
    w, v = eigh(hamiltonian(t))
    return w, v[0, 2] ** 2


def loss_of(t, eigh, measured):
    w, weight = observables(t, eigh)
    return ((w - measured[0]) ** 2).sum() + (weight - measured[1]) ** 2


def gradient_at(t, eigh, measured):
    t = torch.tensor(t, dtype=torch.float64, requires_grad=True)
    return torch.autograd.grad(loss_of(t, eigh, measured), t)[0]


def main():
    with torch.no_grad():
        measured = observables(TRUE, torvelin.torch.eigh)
    print("measured eigenvalues", measured[0].tolist(), "top weight", measured[1].item())
    print("gradient at the exact crossing t = (1, 0):")
    print("  torch.linalg.eigh  ", gradient_at([1.0, 0.0], torch.linalg.eigh, measured).tolist())
    print("  torvelin.torch.eigh", gradient_at([1.0, 0.0], torvelin.torch.eigh, measured).tolist())

    t = torch.tensor([0.0, 0.1], dtype=torch.float64, requires_grad=True)
    crossed_at = None
    for iteration in range(20000):
        loss = loss_of(t, torvelin.torch.eigh, measured)
        gradient, = torch.autograd.grad(loss, t)
        with torch.no_grad():
            t -= 0.02 * gradient
            # The uncoupled level against the lower one of the coupled pair.
            coupled = torch.linalg.eigvalsh(hamiltonian(t)[[0, 2]][:, [0, 2]])[0]
            if crossed_at is None and 2 * t[0] - 1 > coupled:
                crossed_at = iteration
        if loss.item() < 1e-26:
            break
    print(f"crossed at iteration {crossed_at}; converged after {iteration + 1}: "
          f"loss {loss.item():.3g}, t = {t.detach().tolist()}")
    assert crossed_at is not None
    assert torch.allclose(t.detach(), TRUE, atol=1e-9)


if __name__ == "__main__":
    main()
