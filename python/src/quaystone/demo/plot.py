"""The picture of a run, for an engineer: per axis the pose (measured,
true, estimated), the estimate's error over time with the start-up marked
and the RMS after it, and a close-up of the end of the run; the velocities,
the bias estimate against the true environmental force and the estimated
wave motion against the true one; the commanded thrust and the track."""

import math
from collections.abc import Sequence
from pathlib import Path
from typing import Any

import numpy as np
from matplotlib.figure import Figure

DEG = 180.0 / math.pi
ZOOM = 60.0     # s, the close-up at the end of the run
MEASURED = dict(color="0.6", linewidth=0.7, label="measured (waves + noise)")
TRUE = dict(color="black", linewidth=1.4, linestyle="--", label="true")
ESTIMATED = dict(color="tab:red", linewidth=1.3, label="observer estimate")
ERROR = dict(color="tab:red", linewidth=0.9)
STARTUP = dict(color="0.85", alpha=0.6, linewidth=0)
# (name, unit, scale) per axis of the pose, the velocity, the force and the wave motion.
POSE = (("North", "m", 1.0), ("East", "m", 1.0), ("Heading", "deg", DEG))
SPEED = (("North velocity", "m/s", 1.0), ("East velocity", "m/s", 1.0),
         ("Yaw rate", "deg/s", DEG))
FORCE = (("North force", "kN", 1e-3), ("East force", "kN", 1e-3), ("Yaw moment", "MN·m", 1e-6))
WAVE = (("North wave motion", "m", 1.0), ("East wave motion", "m", 1.0),
        ("Heading wave motion", "deg", DEG))
THRUST = (("surge", "kN", 1e-3, "tab:blue"), ("sway", "kN", 1e-3, "tab:orange"),
          ("yaw", "MN·m", 1e-6, "tab:green"))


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


def _rms(x):
    return math.sqrt(float(np.mean(np.square(x)))) if len(x) else math.nan


def _pose(ax, run, i):
    name, unit, scale = POSE[i]
    ax.plot(run.time, run.measured[:, i] * scale, **_measured(run))
    if run.truth is not None:
        ax.plot(run.time, run.truth.position[:, i] * scale, **dict(TRUE, label="true "
                                                                         "(low-frequency)"))
    ax.plot(run.time, run.position[:, i] * scale, **ESTIMATED)
    ax.set_ylabel(f"{name} [{unit}]")
    ax.set_title(name, fontsize=10, loc="left")


def _error(ax, run, i, startup):
    """The estimate's error over time (against the truth, or against the
    measurement less the estimated waves without one), the start-up shaded."""
    name, unit, scale = POSE[i]
    t = run.time
    if run.truth is not None:
        error = (run.position[:, i] - run.truth.position[:, i]) * scale
        what = "estimate − truth"
    else:
        error = (run.measured[:, i] - run.wave[:, i] - run.position[:, i]) * scale
        what = "measured − estimated waves − estimate"
    after = t >= startup
    ax.axvspan(t[0], min(startup, t[-1]), **STARTUP)
    ax.axhline(0.0, color="black", linewidth=0.6)
    ax.plot(t, error, **ERROR,
            label=f"RMS after the start-up ({startup:g} s): {_rms(error[after]):.3g} {unit}")
    ax.text(0.01, 0.03, "start-up", transform=ax.transAxes, fontsize=8, color="0.4")
    ax.set_ylabel(f"error [{unit}]")
    ax.set_title(f"{name} error: {what}", fontsize=10, loc="left")
    ax.legend(loc="upper right", fontsize=8)


def _zoom(ax, run, i):
    name, unit, scale = POSE[i]
    t = run.time
    window = t >= t[-1] - ZOOM
    ax.plot(t[window], run.measured[window, i] * scale, **_measured(run))
    if run.truth is not None:
        ax.plot(t[window], run.truth.position[window, i] * scale, **TRUE)
    ax.plot(t[window], run.position[window, i] * scale, **ESTIMATED)
    ax.set_xlim(t[window][0], t[-1])
    ax.set_ylabel(f"{name} [{unit}]")
    ax.set_title(f"{name}, the last {min(ZOOM, t[-1] - t[0]):g} s", fontsize=10, loc="left")


def _speed(ax, run, i):
    name, unit, scale = SPEED[i]
    if run.truth is not None:
        ax.plot(run.time, run.truth.velocity[:, i] * scale, **TRUE)
    ax.plot(run.time, run.velocity[:, i] * scale, **ESTIMATED)
    ax.set_ylabel(f"{name} [{unit}]")
    ax.set_title(f"{name} (earth frame)" if i < 2 else name, fontsize=10, loc="left")


def _bias(ax, run, i):
    name, unit, scale = FORCE[i]
    if run.truth is not None:
        ax.plot(run.time, run.truth.environment[:, i] * scale,
                **dict(TRUE, label="true environmental force"))
    ax.plot(run.time, run.bias[:, i] * scale, **dict(ESTIMATED, label="bias estimate"))
    ax.set_ylabel(f"{name} [{unit}]")
    ax.set_title(f"{name} (earth frame): bias estimate", fontsize=10, loc="left")
    ax.legend(loc="lower right", fontsize=8)


def _wave(ax, run, i):
    name, unit, scale = WAVE[i]
    t = run.time
    window = t >= t[-1] - ZOOM
    if run.truth is not None:
        ax.plot(t[window], run.truth.wave[window, i] * scale,
                **dict(TRUE, label="true wave motion"))
    ax.plot(t[window], run.wave[window, i] * scale, **dict(ESTIMATED, label="estimated"))
    ax.set_xlim(t[window][0], t[-1])
    ax.set_ylabel(f"{name} [{unit}]")
    ax.set_title(f"{name}, the last {min(ZOOM, t[-1] - t[0]):g} s", fontsize=10, loc="left")
    ax.legend(loc="lower right", fontsize=8)


def _thrust(ax, run, phases):
    twin = ax.twinx()
    for i, (name, unit, scale, color) in enumerate(THRUST):
        target = twin if i == 2 else ax
        target.plot(run.time, run.force[:, i] * scale, color=color, linewidth=1.0,
                    label=f"{name} [{unit}]")
    ax.set_ylabel("surge and sway force [kN]")
    twin.set_ylabel("yaw moment [MN·m]")
    ax.set_xlabel("Time [s]")
    ax.set_xlim(run.time[0], run.time[-1])
    ax.set_title("Commanded thrust (body frame), the observer's input", fontsize=10,
                 loc="left")
    _shade(ax, phases, run.time[-1], labels=True)
    handles = ax.get_legend_handles_labels()[0] + twin.get_legend_handles_labels()[0]
    ax.legend(handles, [h.get_label() for h in handles], loc="lower left", fontsize=8, ncol=3)


def _track(ax, run):
    ax.plot(run.measured[:, 1], run.measured[:, 0], **_measured(run))
    if run.truth is not None:
        ax.plot(run.truth.position[:, 1], run.truth.position[:, 0], **TRUE)
    ax.plot(run.position[:, 1], run.position[:, 0], **ESTIMATED)
    ax.set_aspect("equal", adjustable="datalim")
    ax.set_xlabel("East [m]")
    ax.set_ylabel("North [m]")
    ax.set_title("Track, seen from above", fontsize=10, loc="left")


def plot(path: Path, run: Any, title: str, startup: float, phases: Sequence[Any] = ()) -> None:
    """startup: s, the end of the start-up period; phases: (start s, end s,
    label) spans to shade, e.g. the manoeuvres."""
    mosaic: list[Any] = ([[f"pose{i}", f"error{i}", f"zoom{i}"] for i in range(3)] +
              [[f"speed{i}", f"bias{i}", f"wave{i}"] for i in range(3)] +
              [["thrust", "thrust", "track"]])
    # A Figure of its own, not pyplot's: the caller's backend (a notebook's) stays.
    fig = Figure(figsize=(19, 24), layout="constrained")
    axes = fig.subplot_mosaic(mosaic, height_ratios=[1, 1, 1, 1, 1, 1, 1.3])
    for i in range(3):
        _pose(axes[f"pose{i}"], run, i)
        _error(axes[f"error{i}"], run, i, startup)
        _zoom(axes[f"zoom{i}"], run, i)
        _speed(axes[f"speed{i}"], run, i)
        _bias(axes[f"bias{i}"], run, i)
        _wave(axes[f"wave{i}"], run, i)
        for key in (f"pose{i}", f"error{i}", f"speed{i}", f"bias{i}"):
            axes[key].sharex(axes["thrust"])
            axes[key].set_xlim(run.time[0], run.time[-1])
            _shade(axes[key], phases, run.time[-1], labels=(i == 0))
        for key in (f"zoom{i}", f"wave{i}"):
            axes[key].set_xlabel("Time [s]")
    for key in ("pose2", "error2", "speed2", "bias2"):
        axes[key].set_xlabel("Time [s]")
    _thrust(axes["thrust"], run, phases)
    _track(axes["track"], run)
    for ax in axes.values():
        ax.grid(True, linewidth=0.4, alpha=0.6)
    handles, labels = axes["pose0"].get_legend_handles_labels()
    fig.legend(handles, labels, loc="outside lower center", ncol=3, frameon=False)
    fig.suptitle(title, fontsize=14)
    fig.savefig(path, dpi=80)
