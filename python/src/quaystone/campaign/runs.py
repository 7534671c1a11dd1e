"""One run of a campaign: its description (a Job, small enough to send to a
worker), the run itself (truth, observer, errors) and its result row."""

import math
from collections.abc import Sequence
from dataclasses import dataclass
from typing import Any

import numpy as np

from .. import lockstep
from . import ranges
from .config import AXES

# The result of a run: RMS errors per axis, then the weighted error.
RESULTS = ("rms_north_m", "rms_east_m", "rms_heading_deg", "rms_velocity_north_m_per_s",
           "rms_velocity_east_m_per_s", "rms_yaw_rate_deg_per_s", "weighted_error")
DEGREES = 180.0 / math.pi
# The instance name every run's FMU is instantiated with, wherever it runs.
INSTANCE_NAME = "quaystone-campaign"
VESSEL_INSTANCE_NAME = "quaystone-campaign-vessel"


@dataclass(frozen=True)
class Job:
    index: int
    seed: int               # the vessel's: of its waves, loads and noise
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


def vessel_parameters(job: Job, layout: Any) -> dict[str, float | int]:
    """The vessel FMU's parameters of the job's run (layout: the vessel's)."""
    return ranges.vessel_parameters(dict(job.scenario), job.duration, job.seed, layout)


def evaluate(job: Job, fmu: Any, vessel: Any) -> tuple[float, ...]:
    """Runs the vessel FMU and the observer FMU (each an unpacked
    quaystone.fmu.Fmu) as one system and returns the result row (floats, in
    the order of RESULTS). The run is open loop, so its instances step in
    turn: the vessel's steps, then the observer's (the interleaved bits)."""
    truth, values = lockstep.run(vessel, fmu, lockstep.steps_of(job.duration),
                                 vessel_parameters(job, vessel.layout),
                                 dict(job.parameters), in_turn=True)
    return errors(truth, values[:, 0:3], values[:, 3:6], job.error_start, job.weights)


_OVERFLOW = 1
_INF_MINUS_INF = 2


def _root_mean(total: float, status: int, rows: int) -> float:
    if status == _OVERFLOW:
        return math.inf
    if status == _INF_MINUS_INF:
        raise ValueError("-inf + inf in the sum of squares")
    return math.sqrt(total / rows)


def _rms(values: np.ndarray, column: int) -> float:
    """RMS of a column by an exactly rounded sum (math.fsum's), so that it
    does not depend on how the array lies in memory."""
    from .. import _stepper
    total, status = _stepper.sum_of_squares(np.ascontiguousarray(values), column,
                                            values.shape[1])
    return _root_mean(total, status, values.shape[0])


def _rms_of_differences(estimate: np.ndarray, truth: np.ndarray, first: int) -> list[float]:
    """RMS of every column of estimate - truth from row `first` on, as _rms
    gives it of the differences, computed without them."""
    from .. import _stepper
    rows = estimate.shape[0] - first
    return [_root_mean(total, status, rows) for total, status in
            _stepper.sums_of_squared_differences(estimate, truth, first)]


def errors(truth: Any, position: np.ndarray, velocity: np.ndarray, start: float,
           weights: Sequence[float]) -> tuple[float, ...]:
    # The points rise, so those from the start on are the rows from the
    # first of them.
    first = int(np.searchsorted(truth.time, start, side="left"))
    north, east, heading = _rms_of_differences(position, truth.position, first)
    u, v, yaw = _rms_of_differences(velocity, truth.velocity, first)
    rms = [north, east, heading * DEGREES, u, v, yaw * DEGREES]
    used = [(w, r) for w, r in zip(weights, rms) if w > 0.0]
    total = math.fsum(w for w, _ in used)
    try:
        weighted = math.fsum(w * r for w, r in used) / total
    except (OverflowError, ValueError):
        weighted = math.inf if not any(math.isnan(r) for _, r in used) else math.nan
    return tuple(rms) + (weighted,)
