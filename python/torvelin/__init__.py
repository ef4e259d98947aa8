# The package torvelin: everything public of the extension torvelin._torvelin
# (the functions, __version__ and the module's docstring), taken from the
# extension itself so that names added to it appear here unchanged.
# torvelin.dask, the same functions over Dask arrays, is imported on its own
# (`import torvelin.dask`) and only then imports Dask.
from . import _torvelin

__doc__ = _torvelin.__doc__
__version__ = _torvelin.__version__
__all__ = [name for name in dir(_torvelin) if not name.startswith("_")]
globals().update({name: getattr(_torvelin, name) for name in __all__})
