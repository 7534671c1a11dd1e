"""Reading the user's own recorded measurements and forces from a CSV file."""

import csv
import math
from dataclasses import dataclass

import numpy as np

from ..errors import InputError

TIME = "time"
FORCE_COLUMNS = ("force_surge", "force_sway", "moment_yaw")
MEASURED_COLUMNS = ("measured_north", "measured_east", "measured_heading")
REQUIRED_COLUMNS = (TIME,) + FORCE_COLUMNS + MEASURED_COLUMNS


HEADING_UNITS = ("rad", "deg")


@dataclass
class Recording:
    time: np.ndarray        # (n,), strictly increasing, s
    force: np.ndarray       # (n, 3): surge force N, sway force N, yaw moment N.m
    measured: np.ndarray    # (n, 3): north m, east m, heading rad
    unwrapped: int = 0      # jumps of the heading removed by unwrapping


def _number(text: str, column: str, line: int, where: str) -> float:
    try:
        value = float(text)
    except ValueError:
        raise InputError(f"{where} line {line}: column '{column}' holds {text.strip()!r}, "
                         "which is not a number") from None
    if not math.isfinite(value):
        raise InputError(f"{where} line {line}: column '{column}' holds {text.strip()!r}, "
                         "which is not a finite number")
    return value


def read_recording(path: str, heading_unit: str = "rad", unwrap: bool = False) -> Recording:
    """Reads a CSV with a header line naming at least the required columns
    (in any order; other columns are ignored). Line numbers in messages count
    the header as line 1. The heading must be continuous: a jump of more than
    pi between two lines is refused, or with `unwrap` taken out (whole turns)."""
    where = f"input file '{path}'"
    try:
        with open(path, newline="", encoding="utf-8-sig") as f:   # a spreadsheet may add a BOM
            rows = list(csv.reader(f))
    except (OSError, UnicodeDecodeError, csv.Error) as e:
        raise InputError(f"cannot read {where}: {getattr(e, 'strerror', None) or e}") from None

    numbered = [(i + 1, row) for i, row in enumerate(rows) if any(cell.strip() for cell in row)]
    if not numbered:
        raise InputError(f"{where} is empty")
    _, header = numbered[0]
    names = [cell.strip() for cell in header]
    for name in names:
        if name and names.count(name) > 1:
            raise InputError(f"{where}: column '{name}' appears more than once")
    for name in REQUIRED_COLUMNS:
        if name not in names:
            raise InputError(f"{where}: missing column '{name}' "
                             f"(needs {', '.join(REQUIRED_COLUMNS)})")
    index = [names.index(name) for name in REQUIRED_COLUMNS]

    data = numbered[1:]
    if len(data) < 2:
        raise InputError(f"{where}: needs at least two data lines, found {len(data)}")
    values = np.empty((len(data), len(REQUIRED_COLUMNS)))
    previous = None
    previous_text = ""
    for k, (line, row) in enumerate(data):
        if len(row) != len(names):
            raise InputError(f"{where} line {line}: {len(row)} cells where the header "
                             f"names {len(names)}")
        for j, (name, col) in enumerate(zip(REQUIRED_COLUMNS, index)):
            values[k, j] = _number(row[col], name, line, where)
        t = values[k, 0]
        if previous is not None and not t > previous:
            raise InputError(f"{where} line {line}: time {row[index[0]].strip()} does not "
                             f"increase (the line before has {previous_text})")
        previous = t
        previous_text = row[index[0]].strip()
    heading = values[:, 6] * (math.pi / 180.0) if heading_unit == "deg" else values[:, 6]
    unwrapped = 0
    jumps = np.flatnonzero(np.abs(np.diff(heading)) > math.pi)
    if len(jumps) and not unwrap:
        k = int(jumps[0]) + 1
        step = heading[k] - heading[k - 1]
        raise InputError(f"{where} line {data[k][0]}: the heading jumps by {step:.4g} rad "
                         f"from the line before, more than pi: the observer needs it "
                         "continuous (give --unwrap-heading to take out whole turns, or "
                         "--heading-unit deg if it is in degrees)")
    if len(jumps):
        heading, unwrapped = np.unwrap(heading), len(jumps)
    measured = np.column_stack([values[:, 4], values[:, 5], heading])
    return Recording(values[:, 0].copy(), values[:, 1:4].copy(), measured, unwrapped)
