"""One run of a campaign: its description (a Job, small enough to send to a
worker), the run itself (truth, observer, errors) and its result row."""

import math
from collections.abc import Sequence
from dataclasses import dataclass
from typing import Any

import numpy as np
from numba import njit

from .. import scenario
from . import ranges
from .config import AXES

# The result of a run: RMS errors per axis, then the weighted error.
RESULTS = ("rms_north_m", "rms_east_m", "rms_heading_deg", "rms_velocity_north_m_per_s",
           "rms_velocity_east_m_per_s", "rms_yaw_rate_deg_per_s", "weighted_error")
DEGREES = 180.0 / math.pi
# The instance name every run's FMU is instantiated with, wherever it runs.
INSTANCE_NAME = "quaystone-campaign"


@dataclass(frozen=True)
class Job:
    index: int
    seed: int               # of the truth's waves, loads and noise
    duration: float
    scenario: tuple         # ((quantity, value), ...)
    parameters: tuple       # ((observer parameter name, value), ...)
    error_start: float
    weights: tuple          # one per axis of AXES
    plugin: str = ""        # the worker plugin that holds the unpacked FMU


def jobs(campaign: Any, points: Sequence[dict[str, float]], first_index: int = 0,
         first_seed: int | None = None, plugin: str = "",
         parameters: dict[str, float] | None = None) -> list["Job"]:
    """Jobs for points [{name: value}]: run i has index first_index + i and
    sea seed first_seed + i (the campaign's seed + index by default)."""
    scenario_names = {r.name for r in campaign.scenario_ranges}
    base_seed = campaign.seed + first_index if first_seed is None else first_seed
    weights = tuple(campaign.weights[a] for a in AXES)
    result = []
    for i, point in enumerate(points):
        sea = dict(campaign.scenario_fixed)
        observer = dict(campaign.observer_fixed)
        for name, value in point.items():
            (sea if name in scenario_names else observer)[name] = value
        if parameters is not None:
            observer.update(parameters)
        result.append(Job(index=first_index + i, seed=base_seed + i, duration=campaign.duration,
                          scenario=tuple(sea.items()), parameters=tuple(observer.items()),
                          error_start=campaign.error_start, weights=weights, plugin=plugin))
    return result


def evaluate(job: Job, fmu: Any) -> tuple[float, ...]:
    """Runs the truth and the observer FMU (an unpacked quaystone.fmu.Fmu)
    and returns the result row (floats, in the order of RESULTS)."""
    values = dict(job.scenario)
    truth = scenario.simulate(duration=job.duration, seed=job.seed, sea=ranges.sea(values),
                              manoeuvre=ranges.manoeuvre(values, job.duration))
    position, velocity = fmu.run(truth.time, truth.force, truth.measured, dict(job.parameters))
    return errors(truth, position, velocity, job.error_start, job.weights)


_OVERFLOW = 1
_INF_MINUS_INF = 2


@njit(cache=True, nogil=True)
def _exact_sum_of_squares(values, column):
    """The sum of the squares of values[:, column], exactly rounded: the
    algorithm of Python's math.fsum (Shewchuk's partials, then the rounding
    of the top partials half to even), so the same double as
    math.fsum(np.square(values[:, column]).tolist()). Returns (sum, status):
    status _OVERFLOW where fsum raises OverflowError, _INF_MINUS_INF where
    it raises ValueError."""
    partials = np.empty(values.shape[0] + 1)     # never more than one per value
    count = 0
    special = 0.0
    infinite = 0.0
    for row in range(values.shape[0]):
        x = values[row, column] * values[row, column]
        if not math.isfinite(x):
            if math.isinf(x):
                infinite += x
            special += x
            continue
        i = 0
        for j in range(count):
            y = partials[j]
            if abs(x) < abs(y):
                x, y = y, x
            hi = x + y
            lo = y - (hi - x)
            if lo != 0.0:
                partials[i] = lo
                i += 1
            x = hi
        if not math.isfinite(x):
            return math.inf, _OVERFLOW
        partials[i] = x
        count = i + 1
    if special != 0.0:          # nan too
        if math.isnan(infinite):
            return math.nan, _INF_MINUS_INF
        return special, 0
    hi = 0.0
    n = count
    if n > 0:
        n -= 1
        hi = partials[n]
        lo = 0.0
        while n > 0:
            x = hi
            n -= 1
            y = partials[n]
            hi = x + y
            lo = y - (hi - x)
            if lo != 0.0:
                break
        if n > 0 and ((lo < 0.0 and partials[n - 1] < 0.0) or
                      (lo > 0.0 and partials[n - 1] > 0.0)):
            y = lo * 2.0
            x = hi + y
            if y == x - hi:
                hi = x
    return hi, 0


def _rms(values: np.ndarray, column: int) -> float:
    """RMS of a column by an exactly rounded sum, so that it does not depend
    on how the array lies in memory."""
    total, status = _exact_sum_of_squares(values, column)
    if status == _OVERFLOW:
        return math.inf
    if status == _INF_MINUS_INF:
        raise ValueError("-inf + inf in the sum of squares")
    return math.sqrt(total / values.shape[0])


def errors(truth: Any, position: np.ndarray, velocity: np.ndarray, start: float,
           weights: Sequence[float]) -> tuple[float, ...]:
    keep = truth.time >= start
    pose = position[keep] - truth.position[keep]
    speed = velocity[keep] - truth.velocity[keep]
    rms = [_rms(pose, 0), _rms(pose, 1), _rms(pose, 2) * DEGREES,
           _rms(speed, 0), _rms(speed, 1), _rms(speed, 2) * DEGREES]
    used = [(w, r) for w, r in zip(weights, rms) if w > 0.0]
    total = math.fsum(w for w, _ in used)
    try:
        weighted = math.fsum(w * r for w, r in used) / total
    except (OverflowError, ValueError):
        weighted = math.inf if not any(math.isnan(r) for _, r in used) else math.nan
    return tuple(rms) + (weighted,)
