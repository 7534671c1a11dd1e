"""The picture of a run: pose and velocity, measured vs estimated vs true,
the track seen from above and a close look at the wave filtering."""

import math
from collections.abc import Sequence
from pathlib import Path
from typing import Any

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt

DEG = 180.0 / math.pi
ZOOM = 60.0     # s, the close look at the end of the run
MEASURED = dict(color="0.6", linewidth=0.7, label="measured (waves + noise)")
TRUE = dict(color="black", linewidth=1.4, linestyle="--", label="true (low-frequency)")
ESTIMATED = dict(color="tab:red", linewidth=1.3, label="observer estimate")
POSE = (("North", "m", 1.0), ("East", "m", 1.0), ("Heading", "deg", DEG))
SPEED = (("North velocity", "m/s", 1.0), ("East velocity", "m/s", 1.0), ("Yaw rate", "deg/s", DEG))


def _shade(ax, phases, end, labels):
    for start, stop, label in phases:
        if start >= end:
            continue
        ax.axvspan(start, min(stop, end), color="tab:blue", alpha=0.06, linewidth=0)
        if labels:
            ax.text((start + min(stop, end)) / 2, 0.97, label, transform=ax.get_xaxis_transform(),
                    ha="center", va="top", fontsize=8, color="tab:blue")


def _measured(run):
    return dict(MEASURED, label=MEASURED["label"] if run.truth is not None else "measured")


def _time_series(axes, run, errors, phases):
    t = run.time
    for i, (name, unit, scale) in enumerate(POSE):
        ax = axes[f"pose{i}"]
        ax.plot(t, run.measured[:, i] * scale, **_measured(run))
        if run.truth is not None:
            ax.plot(t, run.truth.position[:, i] * scale, **TRUE)
        ax.plot(t, run.position[:, i] * scale, **ESTIMATED)
        ax.set_ylabel(f"{name} [{unit}]")
        title = name
        if errors is not None:
            m, e = errors["measured"][i] * scale, errors["estimated"][i] * scale
            title += f": RMS error measured {m:.2f} {unit}, estimated {e:.2f} {unit}"
        ax.set_title(title, fontsize=10, loc="left")
    for i, (name, unit, scale) in enumerate(SPEED):
        ax = axes[f"speed{i}"]
        if run.truth is not None:
            ax.plot(t, run.truth.velocity[:, i] * scale, **TRUE)
        ax.plot(t, run.velocity[:, i] * scale, **ESTIMATED)
        ax.set_ylabel(f"{name} [{unit}]")
        ax.set_title(f"{name} (earth frame)" if i < 2 else name, fontsize=10, loc="left")
    for i in range(3):
        for key in (f"pose{i}", f"speed{i}"):
            ax = axes[key]
            ax.set_xlim(t[0], t[-1])
            _shade(ax, phases, t[-1], labels=(i == 0))
            if i < 2:
                ax.tick_params(labelbottom=False)
            else:
                ax.set_xlabel("Time [s]")


def _track(ax, run):
    ax.plot(run.measured[:, 1], run.measured[:, 0], **_measured(run))
    if run.truth is not None:
        ax.plot(run.truth.position[:, 1], run.truth.position[:, 0], **TRUE)
    ax.plot(run.position[:, 1], run.position[:, 0], **ESTIMATED)
    ax.set_aspect("equal", adjustable="datalim")
    ax.set_xlabel("East [m]")
    ax.set_ylabel("North [m]")
    ax.set_title("Track, seen from above", fontsize=10, loc="left")


def _zoom(ax, run):
    t = run.time
    window = t >= t[-1] - ZOOM
    ax.plot(t[window], run.measured[window, 1], **_measured(run))
    if run.truth is not None:
        ax.plot(t[window], run.truth.position[window, 1], **TRUE)
    ax.plot(t[window], run.position[window, 1], **ESTIMATED)
    ax.set_xlim(t[window][0], t[-1])
    ax.set_xlabel("Time [s]")
    ax.set_ylabel("East [m]")
    ax.set_title(f"East, the last {min(ZOOM, t[-1] - t[0]):g} s: the wave motion filtered out",
                 fontsize=10, loc="left")


def plot(path: Path, run: Any, title: str, errors: Any = None, phases: Sequence[Any] = ()) -> None:
    """phases: (start s, end s, label) spans to shade, e.g. the manoeuvres."""
    fig, axes = plt.subplot_mosaic(
        [["pose0", "speed0"], ["pose1", "speed1"], ["pose2", "speed2"], ["track", "zoom"]],
        figsize=(13, 12), height_ratios=[1, 1, 1, 1.25], layout="constrained")
    for i in range(1, 3):
        for key in ("pose", "speed"):
            axes[f"{key}{i}"].sharex(axes[f"{key}0"])
    _time_series(axes, run, errors, phases)
    _track(axes["track"], run)
    _zoom(axes["zoom"], run)
    for ax in axes.values():
        ax.grid(True, linewidth=0.4, alpha=0.6)
    handles, labels = axes["pose0"].get_legend_handles_labels()
    fig.legend(handles, labels, loc="outside lower center", ncol=3, frameon=False)
    fig.suptitle(title, fontsize=13)
    fig.savefig(path, dpi=100)
    plt.close(fig)
