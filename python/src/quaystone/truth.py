"""The truth of the demo and the campaigns: the vessel FMU
(`Quaystone-vessel.fmu`), its parameters as they set them, and the
manoeuvre's phases for the plots."""

import math
from pathlib import Path
from typing import Any

from . import packaged
from .errors import InputError

VESSEL_FMU = "Quaystone-vessel.fmu"
DEFAULT_DURATION = 400.0
DEFAULT_SEED = 1
MANOEUVRE = ("moveNorth", "moveEast", "turn", "moveStart", "moveEnd", "turnStart", "turnEnd")


def vessel_path(given: str | None) -> str:
    """The vessel FMU to run: the one given, or the packaged one."""
    if given is not None:
        return str(Path(given).absolute())
    path = packaged.fmu(VESSEL_FMU)
    if path is None:
        raise InputError(f"no vessel FMU: {packaged.missing_fmu_hint()}")
    return str(path)


def phases(parameters: dict[str, float], layout: Any) -> list[tuple[float, float, str]]:
    """(start, end, label) of the move and the turn, for the plot; the
    parameters not given at the vessel's start values."""
    v = {name: parameters.get(name, layout.start(name)) for name in MANOEUVRE}
    return [(v["moveStart"], v["moveEnd"],
             f"move {v['moveNorth']:.3g} m N, {v['moveEast']:.3g} m E"),
            (v["turnStart"], v["turnEnd"], f"turn to {math.degrees(v['turn']):.3g} deg")]
