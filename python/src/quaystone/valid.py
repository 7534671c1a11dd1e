"""The valid ranges of the observer's settings: what each parameter and
settable start value may be, in its physical sense. The demo and the
campaigns refuse the same values with the same words."""

from dataclasses import dataclass

from .errors import InputError


@dataclass(frozen=True)
class Sense:
    """A valid range: low and high ends, each open or closed (None: unbounded)."""
    low: float | None = None
    high: float | None = None
    open_low: bool = False
    what: str = ""

    def holds(self, value: float) -> bool:
        if self.low is not None and (value < self.low or (self.open_low and value == self.low)):
            return False
        return self.high is None or value <= self.high

    def text(self) -> str:
        if self.low is not None and self.high is not None:
            return f"must be from {self.low:g} to {self.high:g}"
        if self.low == 0.0:
            return "must be positive" if self.open_low else "must not be negative"
        return "may be any finite number"


def positive(what: str) -> Sense:
    return Sense(0.0, None, True, what)


def non_negative(what: str) -> Sense:
    return Sense(0.0, None, False, what)


# By the name of the quantity (the part before the brackets): the observer's
# parameters and settable start values. The rest of what an FMI 1.0
# description calls a parameter is computed at initialisation, and writing it
# changes nothing.
OBSERVER_SENSE = {
    "waveFrequency": positive("a frequency"),
    "waveDamping": non_negative("a relative damping"),
    "initialPose": Sense(what="a pose"),
    "mass": positive("a mass"),
    "massFactor": positive("a factor on the mass"),
    "yawInertia": positive("a moment of inertia"),
    "biasTimeConstant": positive("a time constant"),
    "notchDamping": non_negative("a relative damping"),
    "cutoffFrequency": positive("a frequency"),
    "biasGain": non_negative("a gain"),
    "velocityGain": non_negative("a gain"),
    "waveStateInitial": Sense(what="a start value"),
    "velocityInitial": Sense(what="a start value"),
}


def observer_sense(name: str) -> Sense | None:
    """The valid range of an observer setting by its scalar name
    (`velocityGain[1]`), or None for a value computed at initialisation."""
    return OBSERVER_SENSE.get(name.split("[")[0])


def check_observer_value(name: str, value: float, where: str = "parameter ") -> None:
    """Refuses a value the setting cannot take (InputError, one line)."""
    sense = observer_sense(name)
    if sense is None:
        raise InputError(f"'{name}' is computed by the model at initialisation, so writing "
                         "it changes nothing; the observer's settings are those of the "
                         "valid-range table (docs/campaigns.md)")
    if not sense.holds(value):
        raise InputError(f"{where}{name}: {value:g} is out of range: {sense.what} "
                         f"{sense.text()}")
