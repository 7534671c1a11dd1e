"""Command line of the demo: options, the run, and the output directory."""

import argparse
import math
from collections.abc import Sequence
from dataclasses import dataclass
from pathlib import Path
from typing import Any, NoReturn

import numpy as np

from .. import lockstep, packaged, truth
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
STARTUP = 100.0     # s: the observer's start-up, left out of the errors after it
STEP = 0.1          # s: the communication step of the built-in scenario


@dataclass
class Run:
    time: np.ndarray
    force: np.ndarray
    measured: np.ndarray
    position: np.ndarray        # estimated north, east, heading
    velocity: np.ndarray        # estimated earth-frame velocity
    truth: Any                  # lockstep.Truth, or None for recorded data
    bias: np.ndarray | None = None  # estimated environmental force (earth frame)
    wave: np.ndarray | None = None  # estimated wave-induced motion


class Parser(argparse.ArgumentParser):
    def error(self, message: str) -> NoReturn:
        raise InputError(message)


def parser(prog: str = "run_demo.sh") -> Parser:
    p = Parser(
        prog=prog, formatter_class=argparse.RawDescriptionHelpFormatter,
        description="Runs the Quaystone observer FMU on a simulated ship (the vessel FMU, "
                    "a built-in scenario with known truth, the two FMUs stepped together as "
                    "a co-simulation master steps them) or on your own recorded "
                    "measurements and forces, and writes a CSV, a PNG plot and a summary.",
        epilog=f"Example: {prog} --duration 600 --seed 7 -o results 'velocityGain[1]=150'"
               f"\n\n{exit_code_text()}")
    p.add_argument("overrides", nargs="*", metavar="NAME=VALUE",
                   help="observer parameter, by its model-description name, e.g. mass=2.5e6 "
                        "or 'waveFrequency[1]=0.5' (quote the brackets); the vessel "
                        "keeps its own values")
    p.add_argument("--duration", type=str, default=None, metavar="SECONDS",
                   help=f"length of the built-in scenario (default {truth.DEFAULT_DURATION:g})")
    p.add_argument("--seed", type=str, default=None,
                   help="the vessel's seed of the waves, loads and sensor noise "
                        f"(default {truth.DEFAULT_SEED})")
    p.add_argument("--closed-loop", action="store_true",
                   help="the vessel's controller acts on the observer's estimate of the "
                        "point before instead of the true motion, as Quaystone-closed-loop.ssp "
                        "(an FMI 2.0 or 3.0 observer)")
    p.add_argument("--vessel", default=None, metavar="FMU",
                   help=f"the vessel FMU of the built-in scenario (default: the packaged "
                        f"{truth.VESSEL_FMU}; with --campaign the campaign's, refused when "
                        "its SHA-256 changed)")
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
                   help=f"the observer FMU (default: the packaged {packaged.DEFAULT_FMU}; "
                        "with --campaign the campaign's, refused when its SHA-256 changed)")
    p.add_argument("--campaign", default=None, metavar="DIR",
                   help="replay a run of the campaign whose outputs are in DIR (its file, "
                        "options and FMU from DIR/metadata.json), with --run")
    p.add_argument("--run", default=None, metavar="K",
                   help="the run to replay: its index in DIR/runs.csv; the summary holds "
                        "its RMS errors beside the row's")
    return p


def _duration(text: str | None) -> float:
    if text is None:
        return truth.DEFAULT_DURATION
    try:
        value = float(text)
    except ValueError:
        raise InputError(f"--duration: {text!r} is not a number") from None
    if not (STEP <= value <= MAX_DURATION):
        raise InputError(f"--duration must be between {STEP:g} and {MAX_DURATION:g} s, "
                         f"not {text}")
    return value


def _seed(text: str | None) -> int:
    if text is None:
        return truth.DEFAULT_SEED
    try:
        value = int(text)
    except ValueError:
        raise InputError(f"--seed: {text!r} is not a whole number") from None
    if value < 0:
        raise InputError(f"--seed must not be negative, not {text}")
    highest = lockstep.SEED_RANGE[1]
    if value > highest:
        raise InputError(f"--seed must be at most {highest} (the vessel's seed is a 32-bit "
                         f"integer), not {text}")
    return value


def _fmu(text: str | None) -> str:
    if text is not None:
        return str(Path(text).absolute())
    path = packaged.fmu()
    if path is None:
        raise InputError(f"no --fmu, and {packaged.missing_fmu_hint()}")
    return str(path)


def _sea_text(values: dict[str, float]) -> str:
    """The sea state, noise and load of a built-in scenario, for the title."""
    from ..campaign.ranges import SCENARIO
    get = {name: values.get(name, q.default) for name, q in SCENARIO.items()}
    return (f"waves {get['wave_frequency']:.3g} rad/s (damping {get['wave_damping']:.3g}), "
            f"amplitude x{get['wave_amplitude']:.3g}, noise x{get['noise']:.3g}, "
            f"load x{get['load']:.3g}, turn {get['turn']:.3g} deg")


def _overrides_text(values: dict[str, float]) -> str:
    return ", ".join(f"{k} = {v:.6g}" for k, v in values.items())


@dataclass
class Plan:
    """What to run: the inputs (or the vessel that makes them), the
    observer's parameters and the texts."""
    parameters: dict[str, float]
    title: str
    startup: float
    phases: Sequence[Any]
    notes: list[str]
    vessel: str | None = None       # the vessel FMU of a built-in scenario
    vessel_parameters: dict[str, Any] | None = None
    steps: int = 0
    closed_loop: bool = False
    time: np.ndarray | None = None  # a recording's inputs
    force: np.ndarray | None = None
    measured: np.ndarray | None = None
    fed: np.ndarray | None = None   # the measurement as the FMU gets it
    offset: Any = 0.0               # added back to the estimated pose


def _loop_text(closed: bool) -> str:
    return "controller on the estimate" if closed else "controller on the true motion"


def _built_in(args: argparse.Namespace, named: dict[str, float]) -> Plan:
    duration, seed = _duration(args.duration), _seed(args.seed)
    vessel = truth.vessel_path(args.vessel)
    layout = _vessel_layout(vessel)
    title = (f"Quaystone observer, built-in scenario: {duration:g} s, seed {seed}, "
             f"{_loop_text(args.closed_loop)}\n{_sea_text({})}")
    return Plan(dict(named), title, min(STARTUP, duration / 4), truth.phases({}, layout), [],
                vessel=vessel, vessel_parameters={"seed": seed},
                steps=lockstep.steps_of(duration), closed_loop=args.closed_loop)


def _vessel_layout(path: str) -> Any:
    from .. import fmu
    return fmu.Layout(lockstep.read_vessel(path))


def _recorded(args: argparse.Namespace, named: dict[str, float]) -> Plan:
    from .. import fmu
    from .recording import read_recording
    recording = read_recording(args.input, args.heading_unit, args.unwrap_heading)
    notes = []
    if recording.unwrapped:
        notes.append(f"The recorded heading was unwrapped: {recording.unwrapped} "
                     "jump(s) of more than pi taken out.")
    time, measured = recording.time, recording.measured
    # The observer starts its north and east estimate at zero and its
    # heading at initialPose[3]; start both where the recording starts.
    offset = np.array([measured[0, 0], measured[0, 1], 0.0])
    parameters = dict(named)
    parameters.setdefault(fmu.INITIAL_HEADING, float(measured[0, 2]))
    span = float(time[-1] - time[0])
    return Plan(parameters, f"Quaystone observer on {Path(args.input).name}",
                float(time[0]) + min(STARTUP, span / 4), (), notes, time=time,
                force=recording.force, measured=measured, fed=measured - offset, offset=offset)


def _replayed(replay: Any) -> Plan:
    from ..campaign import runs
    job = replay.job
    values = dict(job.scenario)
    vessel = str(replay.campaign.vessel)
    layout = _vessel_layout(vessel)
    parameters = dict(job.parameters)
    title = (f"Quaystone observer, {replay.label}: {job.duration:g} s, seed {job.seed}\n"
             f"{_sea_text(values)}")
    if parameters:
        title += "\n" + _overrides_text(parameters)
    vessel_parameters = runs.vessel_parameters(job, layout)
    return Plan(parameters, title, job.error_start, truth.phases(vessel_parameters, layout), [],
                vessel=vessel, vessel_parameters=vessel_parameters,
                steps=lockstep.steps_of(job.duration))


def _check_options(args: argparse.Namespace) -> None:
    if (args.campaign is None) != (args.run is None):
        raise InputError("--campaign DIR and --run K go together")
    if args.campaign is not None:
        given = [name for name, value in (("--input", args.input), ("--duration", args.duration),
                                          ("--seed", args.seed)) if value is not None]
        if args.closed_loop:
            given.append("--closed-loop")
        if args.overrides:
            given.append("NAME=VALUE")
        if given:
            raise InputError(f"{', '.join(given)} would change the run: a replay takes the "
                             "campaign's own settings")
    if args.input is not None and (args.duration is not None or args.seed is not None or
                                   args.vessel is not None or args.closed_loop):
        raise InputError("--duration, --seed, --vessel and --closed-loop belong to the "
                         "built-in scenario, not to --input")
    if args.input is None and (args.unwrap_heading or args.heading_unit != "rad"):
        raise InputError("--unwrap-heading and --heading-unit belong to --input")


def execute(args: argparse.Namespace) -> None:
    from .. import fmu
    _check_options(args)
    replay = None
    if args.campaign is not None:
        from . import replay as replays
        index = _whole_run(args.run)
        replay = replays.load(args.campaign, index, args.fmu, args.vessel)
        fmu_path = str(replay.campaign.fmu)
        description = replay.campaign.description
        named: dict[str, float] = {}
    else:
        _duration(args.duration), _seed(args.seed)      # bad values before any work
        fmu_path = _fmu(args.fmu)
        description = fmu.read_description(fmu_path)
        named = fmu.parse_overrides(fmu.Layout(description), args.overrides)
        for name, value in named.items():
            check_observer_value(name, value)
        if args.closed_loop and fmu.fmi_version(description) == "1.0":
            raise InputError("--closed-loop exchanges the estimate in initialisation mode, "
                             "which FMI 1.0 does not have: give an FMI 2.0 or 3.0 observer "
                             "with --fmu, e.g. the packaged Quaystone-fmi2.fmu")
    out = check_output(args.output)
    if replay is not None:
        replays.warn(replay.fmu_note)
        plan = _replayed(replay)
    elif args.input is None:
        plan = _built_in(args, named)
    else:
        plan = _recorded(args, named)
    if named:
        plan.title += "\n" + _overrides_text(named)

    names = fmu.POSITION + fmu.VELOCITY + fmu.BIAS + fmu.WAVE
    if plan.vessel is not None:
        truth_run, values = _system(plan, fmu_path, description, names)
        time, force, measured = truth_run.time, truth_run.force, truth_run.measured
    else:
        assert plan.time is not None and plan.force is not None and plan.fed is not None
        truth_run, time, force, measured = None, plan.time, plan.force, plan.measured
        bar = Bar("running observer", len(time) - 1, unit="steps", interval=math.inf)
        values = fmu.run_observer(fmu_path, description, time, force, plan.fed,
                                  plan.parameters, bar, names=names)
        bar.close()
    run = Run(time, force, measured, values[:, 0:3] + plan.offset, values[:, 3:6],
              truth_run, values[:, 6:9], values[:, 9:12])

    from . import plot, report
    notes, tail = list(plan.notes), []
    if replay is not None:
        from ..campaign import runs
        job = replay.job
        results = runs.errors(truth_run, values[:, 0:3], values[:, 3:6], job.error_start,
                              job.weights)
        notes += [replay.fmu_note] if replay.fmu_note else []
        tail = replays.comparison(replay, results)
    text = report.summary(run, plan.title.replace("\n", "; "), notes, tail)

    def write(staging):
        report.write_csv(staging / CSV_NAME, run)
        plot.plot(staging / PNG_NAME, run, plan.title, plan.startup, plan.phases)
        (staging / SUMMARY_NAME).write_text(text, encoding="utf-8")

    write_outputs(out, write)
    print(text, end="")
    print(f"Wrote {out / CSV_NAME}, {out / PNG_NAME} and {out / SUMMARY_NAME}")


def _system(plan: Plan, fmu_path: str, description: Any,
            names: Sequence[str]) -> tuple[Any, np.ndarray]:
    """The vessel and the observer stepped together: the truth and the
    observer's values of `names`."""
    from .. import fmu
    assert plan.vessel is not None
    vessel = fmu.Fmu.unpack(plan.vessel, lockstep.read_vessel(plan.vessel),
                            instance_name="quaystone-demo-vessel")
    try:
        observer = fmu.Fmu.unpack(fmu_path, description, instance_name="quaystone-demo")
        try:
            bar = Bar("running vessel and observer", plan.steps, unit="steps",
                      interval=math.inf)
            result = lockstep.run(vessel, observer, plan.steps, plan.vessel_parameters,
                                  plan.parameters, names, plan.closed_loop, bar)
            bar.close()
            return result
        finally:
            observer.close()
    finally:
        vessel.close()


def _whole_run(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        raise InputError(f"--run: {text!r} is not a whole number (the index column of "
                         "runs.csv)") from None
    if value < 0:
        raise InputError(f"--run must not be negative, not {text}")
    return value


def main(argv: Sequence[str] | None = None, prog: str = "run_demo.sh") -> int:
    def action() -> None:
        with Signals():
            execute(parser(prog).parse_args(argv))
    return exit_code(action)
