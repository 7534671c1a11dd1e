"""The campaign's pictures: the errors against the wave frequency and
amplitude, their distribution per axis, and the tuning's progress."""

from collections.abc import Sequence
from pathlib import Path
from typing import Any

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt
import numpy as np

AXES = (("North", "m", 0), ("East", "m", 1), ("Heading", "deg", 2),
        ("Velocity north", "m/s", 3), ("Velocity east", "m/s", 4), ("Yaw rate", "deg/s", 5))
SEA = (("wave_frequency", "Wave frequency [rad/s]"),
       ("wave_amplitude", "Wave amplitude [x the demo's sea]"))
STYLES = ({"color": "tab:blue"}, {"color": "tab:red"})


def errors_against_sea(path: Path, title: str, sets: Sequence[Any]) -> None:
    """sets: [(label, {quantity: values}, results)]; one row per sea quantity,
    one column per pose axis."""
    fig, axes = plt.subplots(2, 3, figsize=(13, 7.5), layout="constrained", squeeze=False)
    for row, (quantity, xlabel) in enumerate(SEA):
        for col, (name, unit, column) in enumerate(AXES[:3]):
            ax = axes[row][col]
            for (label, sea, results), style in zip(sets, STYLES):
                ax.scatter(sea[quantity], results[:, column], s=10, alpha=0.7, label=label,
                           **style)
            ax.set_xlabel(xlabel)
            ax.set_ylabel(f"RMS error, {name.lower()} [{unit}]")
            ax.set_ylim(bottom=0)
            ax.grid(True, linewidth=0.4, alpha=0.6)
    if len(sets) > 1:
        axes[0][0].legend()
    fig.suptitle(title, fontsize=12)
    fig.savefig(path, dpi=90)
    plt.close(fig)


def distribution(path: Path, title: str, sets: Sequence[Any]) -> None:
    """Histograms of the RMS error per axis; sets: [(label, results)]."""
    fig, axes = plt.subplots(2, 3, figsize=(13, 7), layout="constrained")
    for ax, (name, unit, column) in zip(axes.flat, AXES):
        finite = [results[np.isfinite(results[:, column]), column] for _, results in sets]
        top = max((v.max() for v in finite if len(v)), default=1.0)
        bins = np.linspace(0.0, top if top > 0 else 1.0, 31)
        for (label, _), values, style in zip(sets, finite, STYLES):
            ax.hist(values, bins=bins, alpha=0.6, label=label, **style)
        ax.set_xlabel(f"RMS error, {name.lower()} [{unit}]")
        ax.set_ylabel("runs")
        ax.grid(True, linewidth=0.4, alpha=0.6)
    if len(sets) > 1:
        axes.flat[0].legend()
    fig.suptitle(title, fontsize=12)
    fig.savefig(path, dpi=90)
    plt.close(fig)


def tuning_progress(path: Path, title: str, tuning: Any) -> None:
    """Every candidate's training error by generation, and the best so far."""
    fig, ax = plt.subplots(figsize=(9, 5.5), layout="constrained")
    generations = np.array([g for g, _, _, _ in tuning.records])
    errors = np.array([e for _, _, _, e in tuning.records])
    finite = np.isfinite(errors)
    ax.scatter(generations[finite], errors[finite], s=12, color="0.6", label="candidate")
    best = [np.min(errors[(generations <= g) & finite], initial=np.inf)
            for g in range(tuning.generations + 1)]
    ax.plot(range(tuning.generations + 1), best, color="tab:red", marker="o", label="best so far")
    ax.axhline(tuning.default, color="black", linestyle="--", linewidth=1, label="defaults")
    ax.set_xlabel("generation (0: the initial population)")
    ax.set_ylabel("mean weighted error over the training set")
    ax.set_yscale("log")
    ax.grid(True, linewidth=0.4, alpha=0.6)
    ax.legend()
    ax.set_title(title, fontsize=11)
    fig.savefig(path, dpi=90)
    plt.close(fig)
