"""The picture of a run: pose and velocity, measured vs estimated vs true."""

import math

import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

DEG = 180.0 / math.pi
MEASURED = dict(color="0.6", linewidth=0.7, label="measured (waves + noise)")
TRUE = dict(color="black", linewidth=1.4, linestyle="--", label="true (low-frequency)")
ESTIMATED = dict(color="tab:red", linewidth=1.3, label="observer estimate")


def _phases(ax, phases):
    for start, end, label in phases:
        ax.axvspan(start, end, color="tab:blue", alpha=0.06, linewidth=0)


def plot(path, run, title, errors=None, phases=()):
    """phases: (start s, end s, label) spans to shade, e.g. the manoeuvres."""
    t = run.time
    fig, axes = plt.subplots(3, 2, sharex=True, figsize=(13, 9), constrained_layout=True)
    pose = (("North", "m", 1.0), ("East", "m", 1.0), ("Heading", "deg", DEG))
    speed = (("North velocity", "m/s", 1.0), ("East velocity", "m/s", 1.0),
             ("Yaw rate", "deg/s", DEG))
    for i, (name, unit, scale) in enumerate(pose):
        ax = axes[i, 0]
        measured = dict(MEASURED, label=MEASURED["label"] if run.truth is not None else "measured")
        ax.plot(t, run.measured[:, i] * scale, **measured)
        if run.truth is not None:
            ax.plot(t, run.truth.position[:, i] * scale, **TRUE)
        ax.plot(t, run.position[:, i] * scale, **ESTIMATED)
        ax.set_ylabel(f"{name} [{unit}]")
        if errors is not None:
            m, e = errors["measured"][i] * scale, errors["estimated"][i] * scale
            ax.set_title(f"{name}: RMS error measured {m:.2f} {unit}, estimated {e:.2f} {unit}",
                         fontsize=10, loc="left")
        else:
            ax.set_title(name, fontsize=10, loc="left")
    for i, (name, unit, scale) in enumerate(speed):
        ax = axes[i, 1]
        if run.truth is not None:
            ax.plot(t, run.truth.velocity[:, i] * scale, **TRUE)
        ax.plot(t, run.velocity[:, i] * scale, **ESTIMATED)
        ax.set_ylabel(f"{name} [{unit}]")
        ax.set_title(f"{name} (earth frame)" if i < 2 else name, fontsize=10, loc="left")
    for ax in axes.flat:
        ax.grid(True, linewidth=0.4, alpha=0.6)
        ax.set_xlim(t[0], t[-1])
        _phases(ax, phases)
    for start, end, label in phases:
        if start < t[-1]:
            for ax in axes[0]:
                ax.text((start + min(end, t[-1])) / 2, 0.97, label, transform=ax.get_xaxis_transform(),
                        ha="center", va="top", fontsize=8, color="tab:blue")
    for ax in axes[-1]:
        ax.set_xlabel("Time [s]")
    handles, labels = axes[0, 0].get_legend_handles_labels()
    fig.legend(handles, labels, loc="outside lower center", ncol=3, frameon=False)
    fig.suptitle(title, fontsize=13)
    fig.savefig(path, dpi=110)
    plt.close(fig)
