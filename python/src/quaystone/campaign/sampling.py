"""The campaign's design: points in the unit cube of the varied quantities,
from a full grid or from a seeded (quasi-)random generator, and the values
they stand for."""

import itertools
import warnings
from collections.abc import Sequence
from typing import Any

import numpy as np


def unit_points(method: str, dims: int, count: int, seed: int) -> np.ndarray:
    """(count, dims) points in [0, 1]."""
    if dims == 0:
        return np.zeros((count, 0))
    if method == "random":
        return np.random.default_rng(seed).random((count, dims))
    from scipy.stats import qmc
    engine = {"sobol": qmc.Sobol, "halton": qmc.Halton,
              "latin-hypercube": qmc.LatinHypercube}[method](dims, rng=seed)
    with warnings.catch_warnings():
        # Sobol's balance wants a power of two; any count is still a valid design.
        warnings.simplefilter("ignore", UserWarning)
        return engine.random(count)


def grid(ranges: Sequence[Any]) -> list[list[float]]:
    """Every combination of each range's points, the first range slowest."""
    axes = [[i / (r.points - 1) for i in range(r.points)] for r in ranges]
    return [list(point) for point in itertools.product(*axes)]


def values(ranges: Sequence[Any], points: Sequence[Sequence[float]]) -> list[dict[str, float]]:
    """[{name: value}] for each point."""
    return [{r.name: r.value(float(u)) for r, u in zip(ranges, point)} for point in points]


def design(campaign: Any) -> list[dict[str, float]]:
    """The varied values of each sample point of a campaign."""
    ranges = campaign.ranges
    if campaign.method == "grid":
        points = grid(ranges)
    else:
        points = unit_points(campaign.method, len(ranges), campaign.samples,
                             campaign.sampling_seed).tolist()
    return values(ranges, points)
