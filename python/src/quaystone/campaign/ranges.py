"""What a campaign may vary: the quantities of the truth scenario, and the
physical sense of the observer's parameters (the valid ranges)."""

import math
from dataclasses import dataclass

from .. import scenario
from ..valid import OBSERVER_SENSE, Sense, non_negative, positive

__all__ = ["OBSERVER_SENSE", "SCENARIO", "Quantity", "Sense", "check_sense", "manoeuvre", "sea"]


def check_sense(table, key, value, sense):
    if sense is not None and not sense.holds(value):
        table.fail(f"{key}: {value:g} is out of range: {sense.what} {sense.text()}")


@dataclass(frozen=True)
class Quantity:
    unit: str
    default: float
    sense: Sense
    meaning: str


_SEA = scenario.Sea()

SCENARIO = {
    "wave_frequency": Quantity("rad/s", _SEA.wave_frequency, positive("a frequency"),
                               "peak frequency of the wave motion"),
    "wave_damping": Quantity("1", _SEA.wave_damping, non_negative("a relative damping"),
                             "relative damping of the wave motion"),
    "wave_amplitude": Quantity("1", 1.0, non_negative("a factor on an amplitude"),
                               "factor on the RMS wave motion (0.8 m, 0.9 m, 1.5 deg)"),
    "noise": Quantity("1", 1.0, non_negative("a factor on a noise level"),
                      "factor on the RMS sensor noise (0.25 m, 0.25 m, 0.3 deg)"),
    "load": Quantity("1", 1.0, non_negative("a factor on a force"),
                     "factor on the mean environmental force (30 kN, -20 kN, 0.3 MN.m)"),
    "load_variation": Quantity("1", 1.0, non_negative("a factor on a force"),
                               "factor on the RMS of its slow variation (8 kN, 8 kN, 0.15 MN.m)"),
    "load_time_constant": Quantity("s", _SEA.force_time_constant, positive("a time constant"),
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


def sea(values: dict[str, float]) -> scenario.Sea:
    """The truth's Sea for {quantity: value} (missing ones at their defaults)."""
    v = {k: values.get(k, q.default) for k, q in SCENARIO.items()}
    return scenario.Sea(
        wave_frequency=v["wave_frequency"],
        wave_damping=v["wave_damping"],
        wave_rms=tuple(x * v["wave_amplitude"] for x in _SEA.wave_rms),
        noise_rms=tuple(x * v["noise"] for x in _SEA.noise_rms),
        mean_force=tuple(x * v["load"] for x in _SEA.mean_force),
        force_variation=tuple(x * v["load_variation"] for x in _SEA.force_variation),
        force_time_constant=v["load_time_constant"])


def manoeuvre(values: dict[str, float], duration: float) -> scenario.Manoeuvre:
    north = values.get("move_north", SCENARIO["move_north"].default)
    east = values.get("move_east", SCENARIO["move_east"].default)
    turn = math.radians(values.get("turn", SCENARIO["turn"].default))
    return ((duration * MOVE_START, duration * MOVE_END, north, east, 0.0, "move"),
            (duration * MOVE_END, duration * TURN_END, north, east, turn, "turn"))
