# The package torvelin: everything public of the extension torvelin._torvelin
# (the functions, __version__ and the module's docstring), taken from the
# extension itself so that names added to it appear here unchanged, and the
# packed fields' functions eigh_packed and eigvalsh_packed (_packed.py).
# torvelin.dask, the same functions over Dask arrays, and torvelin.xarray,
# over xarray's DataArrays, are imported on their own (`import torvelin.dask`)
# and only then import Dask or xarray.
from . import _torvelin
from ._packed import eigh_packed, eigvalsh_packed

__doc__ = _torvelin.__doc__
__version__ = _torvelin.__version__
__all__ = [name for name in dir(_torvelin) if not name.startswith("_")]
globals().update({name: getattr(_torvelin, name) for name in __all__})
__all__ += ["eigh_packed", "eigvalsh_packed"]
