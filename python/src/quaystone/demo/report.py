"""The results of a run: CSV table, error statistics and the printed summary."""

import math
from collections.abc import Sequence
from pathlib import Path
from typing import Any

import numpy as np

from .recording import FORCE_COLUMNS, MEASURED_COLUMNS, TIME

AXES = ("north", "east", "heading")
TRUE_COLUMNS = ("true_north", "true_east", "true_heading",
                "true_velocity_north", "true_velocity_east", "true_yaw_rate")
ESTIMATED_COLUMNS = ("estimated_north", "estimated_east", "estimated_heading",
                     "estimated_velocity_north", "estimated_velocity_east", "estimated_yaw_rate")
TRUE_SEA_COLUMNS = ("true_force_north", "true_force_east", "true_moment_yaw",
                    "true_wave_north", "true_wave_east", "true_wave_heading")
ESTIMATED_SEA_COLUMNS = ("estimated_bias_north", "estimated_bias_east", "estimated_bias_yaw",
                         "estimated_wave_north", "estimated_wave_east", "estimated_wave_heading")


def write_csv(path: Path, run: Any) -> None:
    """One line per communication point; SI units (m, rad, m/s, rad/s, N, N.m)
    and the shortest text that reads back as the same double, so the file can
    be fed back with --input."""
    columns = [TIME, *FORCE_COLUMNS, *MEASURED_COLUMNS]
    blocks = [run.time[:, None], run.force, run.measured]
    if run.truth is not None:
        columns += TRUE_COLUMNS
        blocks += [run.truth.position, run.truth.velocity]
    columns += ESTIMATED_COLUMNS
    blocks += [run.position, run.velocity]
    if run.truth is not None:
        columns += TRUE_SEA_COLUMNS
        blocks += [run.truth.environment, run.truth.wave]
    if run.bias is not None:
        columns += ESTIMATED_SEA_COLUMNS
        blocks += [run.bias, run.wave]
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(",".join(columns) + "\n")
        for row in np.hstack(blocks).tolist():
            f.write(",".join(map(repr, row)) + "\n")


def rms(x: np.ndarray) -> np.ndarray:
    return np.sqrt(np.mean(np.square(x), axis=0))


def errors(run: Any) -> dict[str, Any]:
    """RMS errors against the true low-frequency motion: measurement and estimate
    per axis (north m, east m, heading rad), the horizontal distance, and the
    estimated velocities."""
    truth = run.truth
    measured = run.measured - truth.position
    estimated = run.position - truth.position
    return {
        "measured": rms(measured),
        "estimated": rms(estimated),
        "measured_distance": math.sqrt(np.mean(np.sum(np.square(measured[:, :2]), axis=1))),
        "estimated_distance": math.sqrt(np.mean(np.sum(np.square(estimated[:, :2]), axis=1))),
        "velocity": rms(run.velocity - truth.velocity),
    }


def _non_finite_note(run):
    bad = ~(np.isfinite(run.position).all(axis=1) & np.isfinite(run.velocity).all(axis=1))
    if not bad.any():
        return []
    t = run.time[np.argmax(bad)]
    return [f"Warning: the estimate is not finite from t = {t:g} s on; the observer "
            "does not check its parameters (a zero frequency, time constant or mass?)."]


def summary(run: Any, title: str, notes: Sequence[str] = (), tail: Sequence[str] = ()) -> str:
    lines = [title, *notes] + _non_finite_note(run)
    if run.truth is None:
        lines.append(f"{len(run.time)} samples from {run.time[0]:g} s to {run.time[-1]:g} s; "
                     "no truth, so no error table.")
        return "\n".join([*lines, *tail]) + "\n"
    e = errors(run)
    deg = 180.0 / math.pi
    rows = [
        ("north", "m", e["measured"][0], e["estimated"][0]),
        ("east", "m", e["measured"][1], e["estimated"][1]),
        ("horizontal position", "m", e["measured_distance"], e["estimated_distance"]),
        ("heading", "deg", e["measured"][2] * deg, e["estimated"][2] * deg),
    ]
    lines.append(f"RMS error against the true low-frequency motion, "
                 f"{len(run.time)} samples over {run.time[-1] - run.time[0]:g} s "
                 "(start-up included):")
    lines.append(f"  {'':<26}{'measurement':>12}{'estimate':>12}{'reduction':>12}")
    for name, unit, m, est in rows:
        ratio = f"{m / est:.1f}x" if est > 0 else "-"
        lines.append(f"  {name + ' [' + unit + ']':<26}{m:>12.3f}{est:>12.3f}{ratio:>12}")
    velocity_rows = [("velocity north", "m/s", e["velocity"][0]),
                     ("velocity east", "m/s", e["velocity"][1]),
                     ("yaw rate", "deg/s", e["velocity"][2] * deg)]
    for name, unit, est in velocity_rows:
        lines.append(f"  {name + ' [' + unit + ']':<26}{'-':>12}{est:>12.4f}")
    return "\n".join([*lines, *tail]) + "\n"
