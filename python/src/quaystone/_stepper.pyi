"""The compiled step loop (_stepper.c): an FMU's shared library loaded, and
communication steps of one or more instances in lockstep."""

from collections.abc import Sequence
from typing import Any

STOPPED: int

class Library:
    def __init__(self, path: str, version: int, set: str, get: str, step: str) -> None: ...
    def close(self) -> None: ...

# A slot: (library, instance address, input references, input values per
# row, feed, output references, output values per row, seen). None, or
# (slot, step, what, status, terminate, early, reached) of the failed call.
def run(slots: Sequence[tuple[Any, ...]], times: Any, steps: Any, first: int,
        last: int) -> tuple[int, int, int, int, bool, bool, float] | None: ...
