#!/usr/bin/env python3
"""Writes every figure that depends on the vessel's and the observer's bits:
the demo's picture and error tables, the default campaign's picture, error
table and sea-state bands, and the SHA-256 of its runs.csv that the test
holds it to.

    build/venv/bin/python tools/figures/make_figures.py [--workers N] [--check]

It runs `quaystone demo` (400 s, seed 1, both systems) and the packaged
default campaign (1024 runs) with the FMUs the package carries (the release
build copies them in), then writes docs/demo.png and docs/campaign.png, the
marked blocks of docs/demo.md, docs/campaigns.md, CHANGELOG.md and
README.md, and
tests/campaign/fixtures/default_runs.sha256. With --check it writes nothing
and fails when a file would change (the pictures excepted: their bytes
follow matplotlib's version).
"""

import argparse
import csv
import hashlib
import math
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parents[2]
FIXTURE = ROOT / "tests" / "campaign" / "fixtures" / "default_runs.sha256"
AXES = ("north", "east", "heading")
ROWS = (("north [m]", "rms_north_m", 3), ("east [m]", "rms_east_m", 3),
        ("heading [deg]", "rms_heading_deg", 3),
        ("velocity north [m/s]", "rms_velocity_north_m_per_s", 3),
        ("velocity east [m/s]", "rms_velocity_east_m_per_s", 3),
        ("yaw rate [deg/s]", "rms_yaw_rate_deg_per_s", 3))


def quaystone(*args, cwd):
    done = subprocess.run([sys.executable, "-m", "quaystone", *map(str, args)], cwd=cwd,
                          capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"quaystone {' '.join(map(str, args))} failed:\n{done.stderr}")
    return done.stdout


def columns(path):
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f))
    return {name: np.array([float(r[name]) for r in rows]) for name in rows[0]}


def rms(x):
    return math.sqrt(np.mean(np.square(x)))


def demo_block(data):
    """The demo's error table: over the whole run, then after the start-up."""
    lines = ["| | raw measurement | observer estimate | reduction |", "|---|---|---|---|"]
    figures = {}
    deg = 180.0 / math.pi
    for axis in AXES:
        figures[axis] = (rms(data[f"measured_{axis}"] - data[f"true_{axis}"]),
                         rms(data[f"estimated_{axis}"] - data[f"true_{axis}"]))
    distance = {k: math.sqrt(np.mean(sum(np.square(data[f"{k}_{a}"] - data[f"true_{a}"])
                                         for a in ("north", "east"))))
                for k in ("measured", "estimated")}
    for label, (m, e), unit, scale in (("north", figures["north"], "m", 1.0),
                                       ("east", figures["east"], "m", 1.0),
                                       ("horizontal position",
                                        (distance["measured"], distance["estimated"]), "m", 1.0),
                                       ("heading", figures["heading"], "°", deg)):
        space = "" if unit == "°" else " "
        lines.append(f"| {label} | {m * scale:.3f}{space}{unit} | {e * scale:.3f}{space}{unit} "
                     f"| {m / e:.1f}× |")
    late = data["time"] >= 100.0
    after = {a: (rms((data[f"measured_{a}"] - data[f"true_{a}"])[late]),
                 rms((data[f"estimated_{a}"] - data[f"true_{a}"])[late])) for a in AXES}
    velocity = [rms(data[f"estimated_{a}"] - data[f"true_{a}"])
                for a in ("velocity_north", "velocity_east", "yaw_rate")]
    lines += ["", f"After the start-up (from 100 s on) the estimate is {after['north'][1]:.2f} m "
              f"north, {after['east'][1]:.2f} m east and {after['heading'][1] * deg:.2f}° "
              f"heading, against {after['north'][0]:.2f} m, {after['east'][0]:.2f} m and "
              f"{after['heading'][0] * deg:.2f}° measured. The estimated velocities, which "
              f"nothing measures, have RMS errors of {velocity[0]:.3f} m/s north, "
              f"{velocity[1]:.3f} m/s east and {velocity[2] * deg:.3f}°/s in yaw rate."]
    return lines


def readme_block(data):
    deg = 180.0 / math.pi
    m = {a: rms(data[f"measured_{a}"] - data[f"true_{a}"]) for a in AXES}
    e = {a: rms(data[f"estimated_{a}"] - data[f"true_{a}"]) for a in AXES}
    return [f"On the default demo (400 s, seed 1) the estimate is off by {e['north']:.2f} m "
            f"north, {e['east']:.2f} m east and {e['heading'] * deg:.2f}° in heading (RMS, "
            f"start-up included), against {m['north']:.2f} m, {m['east']:.2f} m and "
            f"{m['heading'] * deg:.2f}° for the raw measurement."]


def system_rows(runs):
    """The two systems' rows of docs/demo.md, as tests/fmu/test_systems.py reads them."""
    deg = 180.0 / math.pi
    rows = []
    for label, data in runs:
        p = [rms(data[f"estimated_{a}"] - data[f"true_{a}"]) for a in AXES]
        v = [rms(data[f"estimated_{a}"] - data[f"true_{a}"])
             for a in ("velocity_north", "velocity_east", "yaw_rate")]
        rows.append(f"| {label} | {p[0]:.3f} | {p[1]:.3f} | {p[2] * deg:.3f} | "
                    f"{v[0]:.4f} | {v[1]:.4f} | {v[2] * deg:.4f} |")
    return rows


def campaign_block(runs):
    lines = ["| RMS error | p10 | median | p90 | max |", "|---|---|---|---|---|"]
    for label, column, digits in ROWS:
        values = runs[column][np.isfinite(runs[column])]
        q = np.quantile(values, (0.1, 0.5, 0.9))
        lines.append(f"| {label} | " + " | ".join(f"{x:.{digits}g}" if x >= 1 else
                                                 f"{x:.3f}" for x in (*q, values.max())) + " |")
    amplitude = runs["wave_amplitude"]
    edges = [0.25 + 1.75 * i / 3 for i in range(3)] + [2.0]
    bands = []
    for i in range(3):
        mask = (amplitude >= edges[i]) & ((amplitude < edges[i + 1]) if i < 2
                                          else (amplitude <= edges[i + 1]))
        median = [np.median(runs[c][mask]) for c in ("rms_north_m", "rms_east_m",
                                                     "rms_heading_deg")]
        bands.append(f"{median[0]:.2f} m / {median[1]:.2f} m / {median[2]:.2f}° for amplitudes "
                     f"{edges[i]:.3g} to {edges[i + 1]:.3g}")
    lines += ["", "Per sea-state band, the median north / east / heading error: "
              + ", ".join(bands[:2]) + " and " + bands[2] + "."]
    return lines


def replace_block(path, name, lines, changed, check):
    start = f"<!-- {name}: tools/figures/make_figures.py writes it -->"
    end = f"<!-- end of {name} -->"
    text = path.read_text(encoding="utf-8")
    if start not in text or end not in text:
        sys.exit(f"{path} has no block '{name}'")
    head, rest = text.split(start, 1)
    _, tail = rest.split(end, 1)
    new = head + start + "\n" + "\n".join(lines) + "\n" + end + tail
    if new != text:
        changed.append(f"{path.relative_to(ROOT)} ({name})")
        if not check:
            path.write_text(new, encoding="utf-8")


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--workers", default=str(max(1, min(8, (os.cpu_count() or 2) // 2))))
    p.add_argument("--check", action="store_true")
    args = p.parse_args()
    from quaystone import packaged
    fmi2 = packaged.fmu("Quaystone-fmi2.fmu")
    if fmi2 is None:
        sys.exit("the package carries no FMUs: build the release first")
    changed = []
    with tempfile.TemporaryDirectory() as work:
        work = Path(work)
        quaystone("demo", "-o", work / "demo", cwd=work)
        quaystone("demo", "--fmu", fmi2, "--closed-loop", "-o", work / "closed", cwd=work)
        quaystone("campaign", "--workers", args.workers, "--no-dashboard", "-o",
                  work / "campaign", cwd=work)
        demo = columns(work / "demo" / "quaystone_demo.csv")
        closed = columns(work / "closed" / "quaystone_demo.csv")
        runs_csv = work / "campaign" / "runs.csv"
        digest = hashlib.sha256(runs_csv.read_bytes()).hexdigest()
        fixture = f"{digest}  runs.csv of the packaged default campaign (1024 runs of 400 s)\n"
        if FIXTURE.read_text(encoding="utf-8") != fixture:
            changed.append(str(FIXTURE.relative_to(ROOT)))
            if not args.check:
                FIXTURE.write_text(fixture, encoding="utf-8")
        campaign = columns(runs_csv)
        blocks = {"demo figures": demo_block(demo), "readme figures": readme_block(demo),
                  "system figures": [
                      "| system | north m | east m | heading ° | velocity north m/s | "
                      "velocity east m/s | yaw rate °/s |", "|---|---|---|---|---|---|---|",
                      *system_rows([("demo (controller on the true motion)", demo),
                                    ("closed loop (controller on the estimate)", closed)])],
                  "campaign figures": campaign_block(campaign)}
        for path, names in ((ROOT / "docs" / "demo.md", ("demo figures", "system figures")),
                            (ROOT / "docs" / "campaigns.md", ("campaign figures",)),
                            (ROOT / "CHANGELOG.md", ("demo figures", "campaign figures")),
                            (ROOT / "README.md", ("readme figures",))):
            for name in names:
                replace_block(path, name, blocks[name], changed, args.check)
        if not args.check:
            shutil.copyfile(work / "demo" / "quaystone_demo.png", ROOT / "docs" / "demo.png")
            shutil.copyfile(work / "campaign" / "errors_vs_sea.png",
                            ROOT / "docs" / "campaign.png")
    if args.check and changed:
        sys.exit("would change: " + ", ".join(changed))
    print("changed: " + (", ".join(changed) if changed else "nothing but the pictures"))


if __name__ == "__main__":
    main()
