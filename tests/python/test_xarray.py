"""torvelin.xarray: eigh and eigvalsh over DataArrays, NumPy- or Dask-backed,
with the bits of torvelin.eigh and eigvalsh, the coordinates kept, lazily."""
import numpy as np
import pytest

xarray = pytest.importorskip("xarray", reason="torvelin.xarray needs xarray "
                             "(Debian: python3-xarray)")

import torvelin  # noqa: E402
import torvelin.xarray  # noqa: E402
from matrices import random_hermitian  # noqa: E402

STACK = random_hermitian(24 * 35, seed=8).reshape(24, 35, 3, 3)


def field(dtype=np.complex128):
    """The matrices as a DataArray of dimensions (y, i, x, j): the matrix
    dimensions apart and not last, with coordinates on y, x and i."""
    stack = STACK if np.dtype(dtype).kind == "c" else STACK.real
    data = np.ascontiguousarray(np.moveaxis(stack, (2, 3), (1, 3)).astype(dtype))
    return xarray.DataArray(data, dims=("y", "i", "x", "j"),
                            coords={"y": np.arange(24) * 0.5, "x": np.arange(35) - 3,
                                    "i": ["p", "q", "r"]},
                            attrs={"units": "m^2"})


def same_bits(x, y):
    x, y = np.ascontiguousarray(x), np.ascontiguousarray(y)
    return x.dtype == y.dtype and np.array_equal(x.view(np.uint8), y.view(np.uint8))


@pytest.mark.parametrize("chunks", [None, {"y": 7, "x": 20}, {"y": 5, "i": 2}])
@pytest.mark.parametrize("dtype", [np.complex128, np.complex64, np.float64])
def test_eigh_bits_and_coordinates(dtype, chunks):
    array = field(dtype)
    if chunks is not None:
        array = array.chunk(chunks)
    w, v = torvelin.xarray.eigh(array)
    if chunks is not None:  # lazy: Dask arrays until computed
        assert hasattr(w.data, "dask") and hasattr(v.data, "dask")
    assert w.dims == ("y", "x", "eigenvalue") and v.dims == ("y", "x", "i", "eigenvalue")
    assert list(v.coords["i"].values) == ["p", "q", "r"]
    assert np.array_equal(w.coords["x"], np.arange(35) - 3)
    expected_w, expected_v = torvelin.eigh(field(dtype).transpose("y", "x", "i", "j").values)
    assert same_bits(w.values, expected_w) and same_bits(v.values, expected_v)


def test_eigvalsh_options_and_statuses():
    array = field().chunk({"y": 6})
    w = torvelin.xarray.eigvalsh(array, method="analytic", UPLO="U")
    expected = torvelin.eigvalsh(field().transpose("y", "x", "i", "j").values, "U",
                                 method="analytic")
    assert same_bits(w.values, expected)
    w, status = torvelin.xarray.eigvalsh(array, check=False)
    assert status.dims == ("y", "x") and status.dtype == np.int32
    assert not status.values.any()


def test_other_dimension_names():
    array = field().rename({"i": "row", "j": "column"})
    w, v = torvelin.xarray.eigh(array, dims=("row", "column"), eigenvalue_dim="k")
    assert v.dims == ("y", "x", "row", "k")


@pytest.mark.parametrize("call, message", [
    (lambda: torvelin.xarray.eigh(field(), dims=("i", "z")), "'z' is not a dimension"),
    (lambda: torvelin.xarray.eigh(field(), dims=("i", "x")), "must have length 3"),
    (lambda: torvelin.xarray.eigh(field(), dims=("i",)), "dims must name two"),
    (lambda: torvelin.xarray.eigvalsh(field(), eigenvalue_dim="y"), "already a dimension"),
])
def test_bad_arguments(call, message):
    with pytest.raises(ValueError, match=message):
        call()
    with pytest.raises(TypeError, match="must be an xarray.DataArray"):
        torvelin.xarray.eigh(STACK)
