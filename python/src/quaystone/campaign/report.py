"""The campaign's files: runs.csv (one line per run, reals to 17 significant
digits, rows by index) and summary.txt (quantiles per axis and sea-state
band; for tuning the best settings and the validation table)."""

import csv
import math
import shlex
from collections.abc import Iterable, Sequence
from pathlib import Path
from typing import Any

import numpy as np

from .runs import RESULTS

ROWS = (("north", "m", 0), ("east", "m", 1), ("heading", "deg", 2),
        ("velocity north", "m/s", 3), ("velocity east", "m/s", 4), ("yaw rate", "deg/s", 5),
        ("weighted", "", 6))
QUANTILES = (0.1, 0.5, 0.9)
BANDS = 3


def real(x: float) -> str:
    return format(float(x), ".17g")


def write_runs(path: Path, names: Sequence[str], lines: Iterable[Any]) -> None:
    """lines: (leading cells, varied values, result row) per run, by index."""
    with open(path, "w", encoding="utf-8", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(names)
        for lead, values, results in lines:
            w.writerow([*map(str, lead), *map(real, values), *map(real, results)])


def runs_header(lead: Sequence[str], ranges: Sequence[Any]) -> list[str]:
    return list(lead) + [r.name for r in ranges] + list(RESULTS)


def _quantile_row(label, values):
    finite = values[np.isfinite(values)]
    if len(finite) == 0:
        return f"  {label:<24}" + f"{'-':>11}" * 4
    q = np.quantile(finite, QUANTILES)
    return f"  {label:<24}" + "".join(f"{v:>11.4g}" for v in (*q, finite.max()))


def quantile_table(results: np.ndarray, indent: str = "") -> list[str]:
    lines = [indent + f"  {'':<24}{'p10':>11}{'median':>11}{'p90':>11}{'max':>11}"]
    for name, unit, column in ROWS:
        label = f"{name} [{unit}]" if unit else name
        lines.append(indent + _quantile_row(label, results[:, column]))
    return lines


def band_quantity(campaign: Any) -> Any:
    """The varied quantity that sets the sea state: the wave amplitude, else
    the wave frequency; None when neither varies."""
    for name in ("wave_amplitude", "wave_frequency"):
        for r in campaign.scenario_ranges:
            if r.name == name:
                return r
    return None


def bands(campaign: Any, values: Any) -> list[tuple[str, np.ndarray]]:
    """[(label, row mask)] of the sea-state bands: equal thirds of the range."""
    r = band_quantity(campaign)
    if r is None:
        return []
    edges = [r.low + (r.high - r.low) * i / BANDS for i in range(BANDS)] + [r.high]
    result = []
    for i in range(BANDS):
        low, high = edges[i], edges[i + 1]
        mask = (values >= low) & ((values < high) if i < BANDS - 1 else (values <= high))
        result.append((f"{r.name.replace('_', ' ')} {low:.3g} to {high:.3g}", mask))
    return result


def _non_finite(results):
    bad = int((~np.isfinite(results[:, :6]).all(axis=1)).sum())
    if not bad:
        return []
    return [f"Warning: {bad} run(s) gave a non-finite estimate (their errors are left out "
            "of the quantiles)."]


def describe(campaign: Any) -> list[str]:
    varied = ", ".join(f"{r.name} {r.low:g} to {r.high:g}" + (" (log)" if r.log else "")
                       for r in campaign.ranges) or "nothing"
    weights = ", ".join(f"{k} {v:g}" for k, v in campaign.weights.items() if v > 0)
    return [f"FMU {campaign.fmu.name} (FMI {campaign.description.fmiVersion}); runs of "
            f"{campaign.duration:g} s; varied: {varied}",
            f"RMS errors against the true low-frequency motion from {campaign.error_start:g} s "
            f"on; weighted error = weighted mean of the RMS errors ({weights})"]


def worst_runs(runs: Sequence[tuple[int, int]], results: np.ndarray, out: Path,
               count: int = 5, what: str = "runs") -> list[str]:
    """The runs of the largest weighted error (a non-finite one first), each
    with the command that replays it; runs: (index, seed) per row of results;
    what: what they are, for the heading."""
    if not len(runs):
        return []
    weighted = results[:, 6]
    key = np.where(np.isfinite(weighted), weighted, np.inf)
    order = sorted(range(len(runs)), key=lambda i: (-key[i], runs[i][0]))[:count]
    lines = [f"The {len(order)} {what} of the largest weighted error, each with the command "
             "that replays it (its CSV, picture and summary):"]
    for i in order:
        index, seed = runs[i]
        row = results[i]
        command = shlex.join(["quaystone", "demo", "--campaign", str(out), "--run", str(index),
                              "-o", f"run-{index}"])
        lines.append(f"  run {index} (seed {seed}): weighted {row[6]:.4g}; north {row[0]:.3g} m, "
                     f"east {row[1]:.3g} m, heading {row[2]:.3g} deg")
        lines.append(f"    {command}")
    return lines


def observer_block(values: dict[str, float]) -> list[str]:
    """Settings as an [observer] table of a campaign file, each value the
    shortest text that reads back as the same double."""
    return ["[observer]"] + [f'"{name}" = {value!r}' for name, value in values.items()]


def summary(campaign: Any, backend_text: str, results: np.ndarray, band_values: Any,
            worst: Sequence[str] = ()) -> str:
    """The campaign's summary: results is (runs, 7); worst: worst_runs()."""
    if campaign.method == "grid":
        sampling = f"grid of {len(results) // campaign.repeats} points"
    else:
        sampling = (f"{campaign.samples} {campaign.method} samples "
                    f"(seed {campaign.sampling_seed})")
    lines = [f"Quaystone campaign {campaign.path.name}: {len(results)} runs, {sampling}, "
             f"{campaign.repeats} sea(s) each from seed {campaign.seed}; {backend_text}"]
    lines += describe(campaign) + _non_finite(results)
    lines.append(f"All runs ({len(results)}):")
    lines += quantile_table(results)
    for label, mask in bands(campaign, band_values):
        lines.append(f"Sea state {label} ({int(mask.sum())} runs):")
        lines += quantile_table(results[mask])
    lines += worst
    return "\n".join(lines) + "\n"


def tuning_summary(campaign: Any, backend_text: str, tuning: Any, default_values: dict[str, float],
                   best_values: dict[str, float], validation_default: np.ndarray,
                   validation_tuned: np.ndarray, worst: Sequence[str] = ()) -> str:
    t = campaign.tune
    lines = [f"Quaystone tuning {campaign.path.name}: differential evolution (scipy), "
             f"{tuning.generations} generations of {tuning.population} candidates, "
             f"{t.training} training scenarios, {t.validation} validation scenarios, "
             f"seed {t.seed}; {backend_text}"]
    lines += describe(campaign)
    lines.append(f"Best settings: training error {tuning.best:.4g} "
                 f"(the defaults: {tuning.default:.4g})")
    width = max(len(r.name) for r in campaign.observer_ranges)
    for r in campaign.observer_ranges:
        lines.append(f"  {r.name:<{width}}  default {default_values[r.name]:<12.6g} "
                     f"tuned {best_values[r.name]:.6g}")
    lines.append(f"Validation on {t.validation} other scenarios: median and p90 per axis")
    lines.append(f"  {'':<24}{'defaults':>22}{'tuned':>22}")
    lines.append(f"  {'':<24}" + f"{'median':>11}{'p90':>11}" * 2)
    for name, unit, column in ROWS:
        label = f"{name} [{unit}]" if unit else name
        cells = []
        for results in (validation_default, validation_tuned):
            finite = results[np.isfinite(results[:, column]), column]
            q = np.quantile(finite, (0.5, 0.9)) if len(finite) else (math.nan, math.nan)
            cells += [f"{v:>11.4g}" for v in q]
        lines.append(f"  {label:<24}" + "".join(cells))
    lines.append("The tuned settings, ready to paste into a campaign file:")
    lines += ["  " + line for line in observer_block(best_values)]
    lines += worst
    return "\n".join(lines) + "\n"
