"""The campaign's pictures: the errors against the wave frequency and
amplitude, their distribution per axis, and the tuning's progress."""

from collections.abc import Sequence
from pathlib import Path
from typing import Any

import numpy as np
from matplotlib import ticker
from matplotlib.figure import Figure

# Figures of their own, not pyplot's, so that the caller's backend (a
# notebook's) stays as it is.

AXES = (("North", "m", 0), ("East", "m", 1), ("Heading", "deg", 2),
        ("Velocity north", "m/s", 3), ("Velocity east", "m/s", 4), ("Yaw rate", "deg/s", 5))
# The quantities the errors are drawn against, when a campaign varies them.
AGAINST = (("wave_frequency", "Wave frequency [rad/s]"),
           ("noise", "Sensor noise [x the demo's]"),
           ("load", "Mean environmental force [x the demo's]"),
           ("turn", "Turn [deg]"))
AMPLITUDE = ("wave_amplitude", "Wave amplitude [x the demo's sea]")
STYLES = ({"color": "tab:blue", "marker": "o"}, {"color": "tab:red", "marker": "^"})


def _against(varied: Sequence[str]) -> list[tuple[str, str]]:
    chosen = [(q, label) for q, label in AGAINST if q in varied]
    return chosen or [AGAINST[0]]


def errors_against_sea(path: Path, title: str, sets: Sequence[Any],
                       varied: Sequence[str] = ()) -> None:
    """sets: [(label, {quantity: values}, results)]; one row per pose axis,
    one column per varied quantity of wave frequency, noise, load and turn.
    One set is coloured by the wave amplitude (when it varies); several are
    told apart by colour and marker."""
    columns = _against(varied)
    fig = Figure(figsize=(4.2 * len(columns) + 1.5, 10), layout="constrained")
    axes = fig.subplots(3, len(columns), squeeze=False)
    by_amplitude = len(sets) == 1 and AMPLITUDE[0] in varied
    scale = None
    for row, (name, unit, column) in enumerate(AXES[:3]):
        for col, (quantity, xlabel) in enumerate(columns):
            ax = axes[row][col]
            for (label, sea, results), style in zip(sets, STYLES):
                if by_amplitude:
                    scale = ax.scatter(sea[quantity], results[:, column], s=10, alpha=0.8,
                                       c=sea[AMPLITUDE[0]], cmap="viridis",
                                       marker=style["marker"])
                else:
                    ax.scatter(sea[quantity], results[:, column], s=10, alpha=0.7, label=label,
                               **style)
            ax.set_xlabel(xlabel)
            ax.set_ylabel(f"RMS error, {name.lower()} [{unit}]")
            ax.set_ylim(bottom=0)
            ax.grid(True, linewidth=0.4, alpha=0.6)
    if scale is not None:
        fig.colorbar(scale, ax=axes, label=AMPLITUDE[1], shrink=0.6)
    elif len(sets) > 1:
        axes[0][0].legend()
    fig.suptitle(title, fontsize=12)
    fig.savefig(path, dpi=90)


def distribution(path: Path, title: str, sets: Sequence[Any]) -> None:
    """Histograms of the RMS error per axis, with the median and the 90 %
    quantile of each set marked; sets: [(label, results)]."""
    fig = Figure(figsize=(14, 7.5), layout="constrained")
    axes = fig.subplots(2, 3)
    for ax, (name, unit, column) in zip(axes.flat, AXES):
        finite = [results[np.isfinite(results[:, column]), column] for _, results in sets]
        top = max((v.max() for v in finite if len(v)), default=1.0)
        bins = np.linspace(0.0, top if top > 0 else 1.0, 31)
        for (label, _), values, style in zip(sets, finite, STYLES):
            color = style["color"]
            ax.hist(values, bins=bins, alpha=0.5, color=color,
                    label=label if len(sets) > 1 else None)
            if len(values):
                median, p90 = np.quantile(values, (0.5, 0.9))
                prefix = f"{label}: " if len(sets) > 1 else ""
                ax.axvline(median, color=color, linewidth=1.6,
                           label=f"{prefix}median {median:.3g} {unit}")
                ax.axvline(p90, color=color, linewidth=1.6, linestyle="--",
                           label=f"{prefix}90 % {p90:.3g} {unit}")
        ax.set_xlabel(f"RMS error, {name.lower()} [{unit}]")
        ax.set_ylabel("runs")
        ax.grid(True, linewidth=0.4, alpha=0.6)
        ax.legend(fontsize=8)
    fig.suptitle(title, fontsize=12)
    fig.savefig(path, dpi=90)


def tuning_progress(path: Path, title: str, tuning: Any, units: str = "") -> None:
    """Every candidate's training error by generation, and the best so far;
    units: what the weighted error is made of, for the axis."""
    fig = Figure(figsize=(9, 5.5), layout="constrained")
    ax = fig.subplots()
    generations = np.array([g for g, _, _, _ in tuning.records])
    errors = np.array([e for _, _, _, e in tuning.records])
    finite = np.isfinite(errors)
    ax.scatter(generations[finite], errors[finite], s=12, color="0.6",
               label="candidate settings")
    best = [np.min(errors[(generations <= g) & finite], initial=np.inf)
            for g in range(tuning.generations + 1)]
    ax.plot(range(tuning.generations + 1), best, color="tab:red", marker="o", label="best so far")
    ax.axhline(tuning.default, color="black", linestyle="--", linewidth=1,
               label="the FMU's defaults")
    ax.set_xlabel("generation of the differential evolution (0: the initial population)")
    ax.set_ylabel(f"mean weighted error over the training set{units}")
    ax.xaxis.set_major_locator(ticker.MaxNLocator(integer=True))
    ax.set_yscale("log")
    ax.yaxis.set_major_formatter(ticker.ScalarFormatter())
    ax.yaxis.set_minor_formatter(ticker.FormatStrFormatter("%.3g"))
    ax.grid(True, linewidth=0.4, alpha=0.6)
    ax.legend()
    ax.set_title(title, fontsize=11)
    fig.savefig(path, dpi=90)
