"""Command line of the demo: options, the run, and the output directory."""

import argparse
import math
from collections.abc import Sequence
from dataclasses import dataclass
from pathlib import Path
from typing import Any, NoReturn

import numpy as np

from .. import packaged, scenario
from ..errors import InputError, exit_code, exit_code_text
from ..outputs import check_output, write_outputs
from ..progress import Bar
from ..signals import Signals
from ..valid import check_observer_value
from .recording import HEADING_UNITS

DEFAULT_OUTPUT = "demo-output"
MAX_DURATION = 86400.0
CSV_NAME = "quaystone_demo.csv"
PNG_NAME = "quaystone_demo.png"
SUMMARY_NAME = "summary.txt"


@dataclass
class Run:
    time: np.ndarray
    force: np.ndarray
    measured: np.ndarray
    position: np.ndarray        # estimated north, east, heading
    velocity: np.ndarray        # estimated earth-frame velocity
    truth: Any                  # scenario.Scenario, or None for recorded data
    bias: np.ndarray | None = None  # estimated environmental force (earth frame)
    wave: np.ndarray | None = None  # estimated wave-induced motion


class Parser(argparse.ArgumentParser):
    def error(self, message: str) -> NoReturn:
        raise InputError(message)


def parser(prog: str = "run_demo.sh") -> Parser:
    p = Parser(
        prog=prog, formatter_class=argparse.RawDescriptionHelpFormatter,
        description="Runs the Quaystone observer FMU through FMPy on a simulated ship "
                    "(built-in scenario with known truth) or on your own recorded "
                    "measurements and forces, and writes a CSV, a PNG plot and a summary.",
        epilog=f"Example: {prog} --duration 600 --seed 7 -o results 'velocityGain[1]=150'"
               f"\n\n{exit_code_text()}")
    p.add_argument("overrides", nargs="*", metavar="NAME=VALUE",
                   help="observer parameter, by its model-description name, e.g. mass=2.5e6 "
                        "or 'waveFrequency[1]=0.5' (quote the brackets); the truth model "
                        "keeps its own values")
    p.add_argument("--duration", type=str, default=None, metavar="SECONDS",
                   help=f"length of the built-in scenario (default {scenario.DEFAULT_DURATION:g})")
    p.add_argument("--seed", type=str, default=None,
                   help="seed of the waves, loads and sensor noise "
                        f"(default {scenario.DEFAULT_SEED})")
    p.add_argument("-o", "--output", default=DEFAULT_OUTPUT, metavar="DIR",
                   help=f"output directory (default ./{DEFAULT_OUTPUT}); existing files of an "
                        "earlier run are replaced only when the run succeeds")
    p.add_argument("--input", metavar="CSV",
                   help="recorded data instead of the built-in scenario: columns time, "
                        "force_surge, force_sway, moment_yaw, measured_north, measured_east, "
                        "measured_heading (s, N, N, N.m, m, m, rad); no truth, no error table")
    p.add_argument("--heading-unit", default="rad", choices=HEADING_UNITS,
                   help="unit of the recording's measured_heading (default rad)")
    p.add_argument("--unwrap-heading", action="store_true",
                   help="take whole turns out of a recorded heading that jumps by more than "
                        "pi between two lines (wrapped to +-pi or 0..2pi), instead of refusing it")
    p.add_argument("--fmu", default=None,
                   help=f"the observer FMU (default: the packaged {packaged.DEFAULT_FMU})")
    return p


def _duration(text: str | None) -> float:
    if text is None:
        return scenario.DEFAULT_DURATION
    try:
        value = float(text)
    except ValueError:
        raise InputError(f"--duration: {text!r} is not a number") from None
    if not (scenario.STEP <= value <= MAX_DURATION):
        raise InputError(f"--duration must be between {scenario.STEP:g} and {MAX_DURATION:g} s, "
                         f"not {text}")
    return value


def _seed(text: str | None) -> int:
    if text is None:
        return scenario.DEFAULT_SEED
    try:
        value = int(text)
    except ValueError:
        raise InputError(f"--seed: {text!r} is not a whole number") from None
    if value < 0:
        raise InputError(f"--seed must not be negative, not {text}")
    return value


def _fmu(text: str | None) -> str:
    if text is not None:
        return str(Path(text).absolute())
    path = packaged.fmu()
    if path is None:
        raise InputError(f"no --fmu, and {packaged.missing_fmu_hint()}")
    return str(path)


def execute(args: argparse.Namespace) -> None:
    from .. import fmu
    duration_text, seed_text = args.duration, args.seed
    if args.input is not None and (duration_text is not None or seed_text is not None):
        raise InputError("--duration and --seed belong to the built-in scenario, not to --input")
    if args.input is None and (args.unwrap_heading or args.heading_unit != "rad"):
        raise InputError("--unwrap-heading and --heading-unit belong to --input")
    duration, seed = _duration(duration_text), _seed(seed_text)
    out = check_output(args.output)
    fmu_path = _fmu(args.fmu)
    description = fmu.read_description(fmu_path)
    named = fmu.parse_overrides(fmu.Layout(description), args.overrides)
    for name, value in named.items():
        check_observer_value(name, value)
    overrides = dict(named)
    notes = []

    if args.input is None:
        bar = Bar("simulating truth", int(round(duration / scenario.STEP)) + 1, unit="steps",
                  interval=math.inf)
        truth = scenario.simulate(duration=duration, seed=seed, progress=bar)
        bar.close()
        time, force, measured = truth.time, truth.force, truth.measured
        fed, offset = measured, np.zeros(3)
        title = f"Quaystone observer, built-in scenario: {duration:g} s, seed {seed}"
    else:
        from .recording import read_recording
        recording = read_recording(args.input, args.heading_unit, args.unwrap_heading)
        if recording.unwrapped:
            notes.append(f"The recorded heading was unwrapped: {recording.unwrapped} "
                         "jump(s) of more than pi taken out.")
        truth = None
        time, force, measured = recording.time, recording.force, recording.measured
        # The observer starts its north and east estimate at zero and its
        # heading at initialPose[3]; start both where the recording starts.
        offset = np.array([measured[0, 0], measured[0, 1], 0.0])
        fed = measured - offset
        overrides.setdefault(fmu.INITIAL_HEADING, float(recording.measured[0, 2]))
        title = f"Quaystone observer on {Path(args.input).name}"
    if named:
        title += "\n" + ", ".join(f"{k} = {v:g}" for k, v in named.items())

    bar = Bar("running observer", len(time) - 1, unit="steps", interval=math.inf)
    values = fmu.run_observer(fmu_path, description, time, force, fed, overrides, bar,
                              names=fmu.POSITION + fmu.VELOCITY + fmu.BIAS + fmu.WAVE)
    bar.close()
    run = Run(time, force, measured, values[:, 0:3] + offset, values[:, 3:6], truth,
              values[:, 6:9], values[:, 9:12])

    from . import plot, report
    text = report.summary(run, title.replace("\n", "; "), notes)

    def write(staging):
        report.write_csv(staging / CSV_NAME, run)
        plot.plot(staging / PNG_NAME, run, title,
                  report.errors(run) if truth is not None else None,
                  scenario.phases() if truth is not None else ())
        (staging / SUMMARY_NAME).write_text(text, encoding="utf-8")

    write_outputs(out, write)
    print(text, end="")
    print(f"Wrote {out / CSV_NAME}, {out / PNG_NAME} and {out / SUMMARY_NAME}")


def main(argv: Sequence[str] | None = None, prog: str = "run_demo.sh") -> int:
    def action() -> None:
        with Signals():
            execute(parser(prog).parse_args(argv))
    return exit_code(action)
