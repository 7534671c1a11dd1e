"""What a campaign may vary: the quantities of the truth scenario, which set
the vessel FMU's parameters, and the physical sense of the observer's
parameters (the valid ranges)."""

import math
from dataclasses import dataclass
from typing import Any

from ..valid import OBSERVER_SENSE, Sense, non_negative, positive

__all__ = ["OBSERVER_SENSE", "SCENARIO", "Quantity", "Sense", "check_sense",
           "vessel_parameters"]


def check_sense(table, key, value, sense):
    if sense is not None and not sense.holds(value):
        table.fail(f"{key}: {value:g} is out of range: {sense.what} {sense.text()}")


@dataclass(frozen=True)
class Quantity:
    unit: str
    default: float
    sense: Sense
    meaning: str


SCENARIO = {
    "wave_frequency": Quantity("rad/s", 0.4, positive("a frequency"),
                               "peak frequency of the wave motion"),
    "wave_damping": Quantity("1", 0.1, non_negative("a relative damping"),
                             "relative damping of the wave motion"),
    "wave_amplitude": Quantity("1", 1.0, non_negative("a factor on an amplitude"),
                               "factor on the RMS wave motion (0.8 m, 0.9 m, 1.5 deg)"),
    "noise": Quantity("1", 1.0, non_negative("a factor on a noise level"),
                      "factor on the RMS sensor noise (0.25 m, 0.25 m, 0.3 deg)"),
    "load": Quantity("1", 1.0, non_negative("a factor on a force"),
                     "factor on the mean environmental force (30 kN, -20 kN, 0.3 MN.m)"),
    "load_variation": Quantity("1", 1.0, non_negative("a factor on a force"),
                               "factor on the RMS of its slow variation (8 kN, 8 kN, 0.15 MN.m)"),
    "load_time_constant": Quantity("s", 600.0, positive("a time constant"),
                                   "time constant of the slow variation"),
    "move_north": Quantity("m", 30.0, Sense(what="a distance"),
                           "northward move, from 25 % to 62.5 % of the run"),
    "move_east": Quantity("m", 15.0, Sense(what="a distance"),
                          "eastward move, at the same time"),
    "turn": Quantity("deg", 30.0, Sense(-180.0, 180.0, False, "a turn"),
                     "turn of the heading, from 62.5 % to 82.5 % of the run"),
}

# The manoeuvre's phases as fractions of the run: at 400 s they are the
# demo's 100 s, 250 s and 330 s.
MOVE_START, MOVE_END, TURN_END = 0.25, 0.625, 0.825


_AXES = ("[1]", "[2]", "[3]")
# The vessel's parameters per axis set by a quantity, and whether the
# quantity is a factor on the parameter's start value.
_PER_AXIS = (("wave_frequency", "waveFrequency", False), ("wave_damping", "waveDamping", False),
             ("wave_amplitude", "waveRms", True), ("noise", "noiseRms", True),
             ("load", "meanForce", True), ("load_variation", "forceVariation", True),
             ("load_time_constant", "forceTimeConstant", False))


def vessel_parameters(values: dict[str, float], duration: float, seed: int,
                      layout: Any) -> dict[str, float | int]:
    """The vessel FMU's parameters for {quantity: value} (missing ones at
    their defaults) on a run of `duration` seconds; layout: the vessel's."""
    v = {k: values.get(k, q.default) for k, q in SCENARIO.items()}
    parameters: dict[str, float | int] = {}
    for quantity, name, factor in _PER_AXIS:
        for a in _AXES:
            parameters[name + a] = layout.start(name + a) * v[quantity] if factor \
                else v[quantity]
    parameters.update(moveNorth=v["move_north"], moveEast=v["move_east"],
                      turn=math.radians(v["turn"]), moveStart=duration * MOVE_START,
                      moveEnd=duration * MOVE_END, turnStart=duration * MOVE_END,
                      turnEnd=duration * TURN_END, seed=seed)
    return parameters
