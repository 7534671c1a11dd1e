"""The campaign file (TOML): what to run, checked whole before anything runs.

Every problem is an InputError of one line that names the file and the key.
"""

import difflib
import hashlib
import math
import tomllib
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any, NoReturn

from .. import fmu as fmu_layer
from .. import lockstep, packaged, truth
from ..errors import InputError
from ..valid import observer_sense
from .ranges import SCENARIO, check_sense

METHODS = ("grid", "sobol", "halton", "latin-hypercube", "random")
AXES = ("north", "east", "heading", "velocity_north", "velocity_east", "yaw_rate")
DEFAULT_WEIGHTS = {"north": 1.0, "east": 1.0, "heading": 1.0,
                   "velocity_north": 0.0, "velocity_east": 0.0, "yaw_rate": 0.0}
MIN_DURATION, MAX_DURATION = 0.1, 86400.0
MAX_RUNS = 1_000_000


@dataclass(frozen=True)
class Range:
    """A varied quantity: uniform between low and high, or uniform in the
    logarithm with log; points is the grid's count."""
    name: str
    low: float
    high: float
    log: bool = False
    points: int = 0

    def value(self, u: float) -> float:
        """The value at u in [0, 1]; the ends are exact."""
        if u <= 0.0:
            return self.low
        if u >= 1.0:
            return self.high
        if self.log:
            return math.exp(math.log(self.low) + u * (math.log(self.high) - math.log(self.low)))
        return self.low + u * (self.high - self.low)


@dataclass
class Tune:
    training: int = 8
    validation: int = 16
    generations: int = 8
    population: int = 5
    seed: int = 0


@dataclass
class Campaign:
    path: Path                  # as given
    fmu: Path                   # resolved
    description: Any            # FMPy's model description
    text: bytes = b""           # the campaign file as read
    vessel: Path = Path()       # the vessel FMU, resolved
    vessel_description: Any = None
    duration: float = 400.0
    seed: int = 1
    method: str = "sobol"
    samples: int = 64
    sampling_seed: int = 0
    repeats: int = 1
    error_start: float = 0.0
    weights: dict = field(default_factory=lambda: dict(DEFAULT_WEIGHTS))
    scenario_fixed: dict = field(default_factory=dict)
    scenario_ranges: list = field(default_factory=list)
    observer_fixed: dict = field(default_factory=dict)
    observer_ranges: list = field(default_factory=list)
    tune: Tune = field(default_factory=Tune)

    @property
    def ranges(self) -> list[Range]:
        return self.scenario_ranges + self.observer_ranges

    @property
    def sha256(self) -> str:
        return hashlib.sha256(self.text).hexdigest()

    def run_count(self) -> int:
        """Runs of the campaign (without --tune)."""
        if self.method == "grid":
            return math.prod(r.points for r in self.ranges) * self.repeats
        return self.samples * self.repeats


class _Table:
    """A TOML table being read: refuses keys nobody asked for."""

    def __init__(self, where, data, name):
        if not isinstance(data, dict):
            raise InputError(f"{where}: '{name}' must be a table")
        self.where = where
        self.data = data
        self.name = name
        self.prefix = f"[{name}] " if name else ""

    def fail(self, message: str) -> NoReturn:
        raise InputError(f"{self.where}: {self.prefix}{message}")

    def check_keys(self, allowed):
        for key in self.data:
            if key not in allowed:
                close = difflib.get_close_matches(key, list(allowed), n=1)
                hint = f" (did you mean '{close[0]}'?)" if close else ""
                self.fail(f"unknown key '{key}'{hint}")

    def number(self, key, default, low=None, high=None):
        if key not in self.data:
            return default
        return _number(self, key, self.data[key], low, high)

    def integer(self, key, default, low=None):
        if key not in self.data:
            return default
        value = self.data[key]
        if isinstance(value, bool) or not isinstance(value, int):
            self.fail(f"{key}: {_show(value)} is not a whole number")
        if low is not None and value < low:
            self.fail(f"{key}: {value} must be at least {low}")
        return value

    def text(self, key, default, choices=None):
        if key not in self.data:
            return default
        value = self.data[key]
        if not isinstance(value, str):
            self.fail(f"{key}: {_show(value)} is not a string")
        if choices is not None and value not in choices:
            self.fail(f"{key}: '{value}' is not one of {', '.join(choices)}")
        return value

    def table(self, key):
        return _Table(self.where, self.data.get(key, {}), key)


def _show(value):
    if isinstance(value, str):
        return repr(value)
    if isinstance(value, bool):
        return "true" if value else "false"
    return str(value) if not isinstance(value, (dict, list)) else type(value).__name__


def _number(table, key, value, low=None, high=None):
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        table.fail(f"{key}: {_show(value)} is not a number")
    value = float(value)
    if not math.isfinite(value):
        table.fail(f"{key}: {value} is not a finite number")
    if (low is not None and value < low) or (high is not None and value > high):
        table.fail(f"{key}: {value:g} is not between {low:g} and {high:g}")
    return value


def _quantity(table, key, value, sense):
    """A fixed number, or a range { low, high [, log] [, points] }."""
    if not isinstance(value, dict):
        number = _number(table, key, value)
        check_sense(table, key, number, sense)
        return number
    extra = [k for k in value if k not in ("low", "high", "log", "points")]
    if extra:
        table.fail(f"{key}: unknown key '{extra[0]}' in the range (it takes low, high, "
                   "log and points)")
    for end in ("low", "high"):
        if end not in value:
            table.fail(f"{key}: the range has no '{end}'")
    low = _number(table, f"{key}.low", value["low"])
    high = _number(table, f"{key}.high", value["high"])
    if low == high:
        table.fail(f"{key}: the range is empty (low = high = {low:g}); give a number "
                   "for a fixed value")
    if low > high:
        table.fail(f"{key}: the range is inverted (low {low:g} > high {high:g})")
    if not math.isfinite(high - low):
        table.fail(f"{key}: the range from {low:g} to {high:g} is too wide: its width "
                   "overflows to infinity")
    check_sense(table, f"{key}.low", low, sense)
    check_sense(table, f"{key}.high", high, sense)
    log = value.get("log", False)
    if not isinstance(log, bool):
        table.fail(f"{key}.log: {_show(log)} is not true or false")
    if log and low <= 0.0:
        table.fail(f"{key}: a logarithmic range needs low > 0, not {low:g}")
    points = value.get("points", 0)
    if (isinstance(points, bool) or not isinstance(points, int)
            or ("points" in value and points < 2)):
        table.fail(f"{key}.points: {_show(points)} is not a whole number of at least 2")
    return Range(key, low, high, log, points)


def _read_toml(path: Path) -> tuple[str, dict[str, Any], bytes]:
    where = f"campaign file '{path.resolve()}'"
    try:
        text = path.read_bytes()
        return where, tomllib.loads(text.decode("utf-8")), text
    except FileNotFoundError:
        raise InputError(f"{where} not found") from None
    except OSError as e:
        raise InputError(f"cannot read {where}: {e.strerror or e}") from None
    except UnicodeDecodeError as e:
        raise InputError(f"{where} is not UTF-8 text: {e}") from None
    except tomllib.TOMLDecodeError as e:
        raise InputError(f"{where}: TOML syntax error: {e}") from None


def _fmu_path(top: _Table, path: Path) -> Path:
    """The file's fmu, relative to the file; without one, the packaged FMU."""
    if "fmu" not in top.data:
        packaged_fmu = packaged.fmu()
        if packaged_fmu is None:
            top.fail(f"no 'fmu', and {packaged.missing_fmu_hint()}, relative to the "
                     "campaign file")
        return packaged_fmu.resolve()
    text = top.text("fmu", None)
    return (path.parent / text).resolve()


def _vessel_path(top: _Table, path: Path) -> Path:
    """The file's vessel FMU, relative to the file; without one, the packaged one."""
    if "vessel" not in top.data:
        packaged_vessel = packaged.fmu(truth.VESSEL_FMU)
        if packaged_vessel is None:
            top.fail(f"no 'vessel', and {packaged.missing_fmu_hint()}, relative to the "
                     "campaign file")
        return packaged_vessel.resolve()
    return (path.parent / top.text("vessel", None)).resolve()


def load(path: str | Path, duration: float | None = None, samples: int | None = None,
         tune: bool = False) -> Campaign:
    """Reads and checks the campaign file; duration and samples override
    the file's (from the command line)."""
    path = Path(path)
    where, data, text = _read_toml(path)
    return _parse(path, where, data, text, duration, samples, tune, None, None)


def from_record(text: bytes, path: Path, fmu: Path, vessel: Path, where: str,
                duration: float | None = None, samples: int | None = None,
                tune: bool = False) -> Campaign:
    """The campaign of a recorded file's text (metadata.json), run on `fmu`
    and `vessel`; messages name it by `where`."""
    try:
        data = tomllib.loads(text.decode("utf-8"))
    except (UnicodeDecodeError, tomllib.TOMLDecodeError) as e:
        raise InputError(f"{where}: {e}") from None
    return _parse(path, where, data, text, duration, samples, tune, fmu, vessel)


def _parse(path, where, data, text, duration, samples, tune, fmu, vessel):
    top = _Table(where, data, "")
    top.check_keys(("fmu", "vessel", "duration", "seed", "sampling", "errors", "scenario",
                    "observer", "tune"))
    c = Campaign(path=path, fmu=fmu if fmu is not None else _fmu_path(top, path),
                 description=None, text=text,
                 vessel=vessel if vessel is not None else _vessel_path(top, path))
    c.duration = top.number("duration", c.duration, MIN_DURATION, MAX_DURATION)
    c.seed = top.integer("seed", c.seed, low=0)

    sampling = top.table("sampling")
    sampling.check_keys(("method", "samples", "seed", "repeats"))
    c.method = sampling.text("method", c.method, METHODS)
    if c.method == "grid" and "samples" in sampling.data:
        sampling.fail("samples: grid sampling takes its points from each range, not samples")
    c.samples = sampling.integer("samples", c.samples, low=1)
    c.sampling_seed = sampling.integer("seed", c.sampling_seed, low=0)
    c.repeats = sampling.integer("repeats", c.repeats, low=1)

    errors = top.table("errors")
    errors.check_keys(("start", "weights"))
    c.error_start = errors.number("start", c.error_start, low=0.0, high=MAX_DURATION)
    weights = errors.table("weights")
    weights.prefix = "[errors.weights] "
    weights.check_keys(AXES)
    for axis in AXES:
        c.weights[axis] = weights.number(axis, c.weights[axis], low=0.0, high=1e12)
    if not any(c.weights.values()):
        weights.fail("all weights are zero; give at least one axis a positive weight")

    scenario = top.table("scenario")
    scenario.check_keys(SCENARIO)
    for key, value in scenario.data.items():
        q = _quantity(scenario, key, value, SCENARIO[key].sense)
        if isinstance(q, Range):
            c.scenario_ranges.append(q)
        else:
            c.scenario_fixed[key] = q

    c.description = fmu_layer.read_description(str(c.fmu))
    c.vessel_description = lockstep.read_vessel(str(c.vessel))
    layout = fmu_layer.Layout(c.description)
    observer = top.table("observer")
    parameters = layout.parameters()
    for key, value in observer.data.items():
        try:
            fmu_layer.check_parameter(layout, key, parameters)
        except InputError as e:
            observer.fail(str(e))
        sense = observer_sense(key)
        if sense is None:
            observer.fail(f"'{key}' is computed by the model at initialisation, so writing it "
                          "changes nothing; a campaign varies the parameters and start values "
                          "of the valid-range table (docs/campaigns.md)")
        q = _quantity(observer, key, value, sense)
        if isinstance(q, Range):
            c.observer_ranges.append(q)
        else:
            c.observer_fixed[key] = q

    t = top.table("tune")
    t.check_keys(("training", "validation", "generations", "population", "seed"))
    c.tune = Tune(training=t.integer("training", c.tune.training, low=1),
                  validation=t.integer("validation", c.tune.validation, low=1),
                  generations=t.integer("generations", c.tune.generations, low=1),
                  population=t.integer("population", c.tune.population, low=1),
                  seed=t.integer("seed", c.tune.seed, low=0))

    if duration is not None:
        c.duration = duration
    if samples is not None:
        if tune:
            raise InputError("--samples does not apply to --tune: set [tune] training "
                             "and validation in the campaign file")
        if c.method == "grid":
            raise InputError("--samples does not apply to grid sampling: each range "
                             "gives its points")
        c.samples = samples
    _check_whole(c, where, tune)
    return c


def _check_whole(c, where, tune):
    if c.error_start >= c.duration:
        raise InputError(f"{where}: [errors] start: {c.error_start:g} s is not before the end "
                         f"of the run ({c.duration:g} s)")
    for r in c.ranges:
        if c.method == "grid" and not r.points:
            raise InputError(f"{where}: {r.name}: grid sampling needs the range's points")
        if c.method != "grid" and r.points:
            raise InputError(f"{where}: {r.name}: points belong to grid sampling, not "
                             f"{c.method}")
    if tune:
        if not c.observer_ranges:
            raise InputError(f"{where}: --tune needs at least one range in [observer] "
                             "to search")
        if c.method == "grid":
            raise InputError(f"{where}: --tune draws its training and validation scenarios "
                             "from a random or quasi-random method, not grid")
    elif c.run_count() > MAX_RUNS:
        raise InputError(f"{where}: {c.run_count()} runs is more than {MAX_RUNS}")
    runs = c.tune.training + c.tune.validation if tune else c.run_count()
    highest = lockstep.SEED_RANGE[1]
    if c.seed + runs - 1 > highest:
        raise InputError(f"{where}: seed: the runs take the seeds {c.seed} to "
                         f"{c.seed + runs - 1}, beyond the vessel's 32-bit seed (at most "
                         f"{highest})")
