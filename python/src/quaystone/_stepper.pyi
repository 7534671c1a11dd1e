"""The compiled step loops (_stepper.c): an FMU's shared library loaded,
communication steps of one or more instances in lockstep, of the vessel and
the observer connected, and the campaign's exact sum of squares."""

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

# Two slots, the vessel's and the observer's, each fed from the other's
# seen array (the vessel only when closed); the failed call as run() gives
# it, slot 0 the vessel, 1 the observer. in_turn (open loop only): the
# vessel's steps first, then the observer's; the same bits, the same failure.
def connected(vessel: tuple[Any, ...], observer: tuple[Any, ...], times: Any, steps: Any,
              first: int, last: int, closed: bool,
              in_turn: bool = False) -> tuple[int, int, int, int, bool, bool, float] | None: ...

# The exactly rounded sum of the squares of one column and a status (0, 1
# overflow, 2 -inf + inf).
def sum_of_squares(values: Any, column: int, columns: int) -> tuple[float, int]: ...

# For every column of two 2-D arrays of doubles of one shape (any strides),
# the exactly rounded sum of the squares of a - b from row `first` on and its
# status, as sum_of_squares gives them.
def sums_of_squared_differences(a: Any, b: Any, first: int) -> tuple[tuple[float, int], ...]: ...
