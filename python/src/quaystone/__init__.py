"""Quaystone's Python tooling: the demo and the campaigns of the observer FMU."""

from importlib.metadata import PackageNotFoundError, version

try:
    __version__ = version("quaystone")
except PackageNotFoundError:    # imported from the source tree, not installed
    __version__ = "unknown"
