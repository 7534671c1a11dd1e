"""Command line of the campaigns: options, the runs on the chosen backend,
and the output directory."""

import argparse
import os
from pathlib import Path

import numpy as np

from ..errors import InputError, exit_code
from ..outputs import check_output, write_outputs
from ..progress import Progress
from .interrupt import Interrupt

REPO = Path(__file__).resolve().parents[3]
DEFAULT_CAMPAIGN = REPO / "campaigns" / "default.toml"
DEFAULT_OUTPUT = "campaign-output"
DEFAULT_TIMEOUT = 10.0
RUNS = "runs.csv"
TUNING = "tuning.csv"
SUMMARY = "summary.txt"
SEA_PLOT = "errors_vs_sea.png"
DISTRIBUTION_PLOT = "error_distribution.png"
TUNING_PLOT = "tuning_progress.png"


class Parser(argparse.ArgumentParser):
    def error(self, message):
        raise InputError(message)


def cores():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def parser(prog):
    p = Parser(
        prog=prog, allow_abbrev=False,
        description="Runs the Quaystone observer FMU over the scenarios and settings of a "
                    "campaign file (TOML), on a local Dask cluster, an existing one or in "
                    "this process, and writes runs.csv, summary.txt and plots.",
        epilog=f"Example: {prog} campaigns/default.toml --workers 8 -o results")
    p.add_argument("campaign", nargs="?", default=str(DEFAULT_CAMPAIGN), metavar="FILE",
                   help="the campaign file (default campaigns/default.toml)")
    p.add_argument("--workers", default=None, metavar="N",
                   help=f"worker processes of the local cluster (default the core count, "
                        f"{cores()} here); 0 runs in this process, without Dask")
    p.add_argument("--scheduler", default=None, metavar="ADDRESS",
                   help="an existing Dask cluster's scheduler, e.g. tcp://10.0.0.5:8786")
    p.add_argument("--connect-timeout", default=None, metavar="SECONDS",
                   help=f"how long to try to reach the scheduler (default {DEFAULT_TIMEOUT:g})")
    p.add_argument("--samples", default=None, metavar="N",
                   help="number of sample points (replaces the file's [sampling] samples)")
    p.add_argument("--duration", default=None, metavar="SECONDS",
                   help="length of every run (replaces the file's duration)")
    p.add_argument("--tune", action="store_true",
                   help="search the [observer] ranges for the smallest weighted error over "
                        "a training set, then compare with the defaults on a validation set")
    p.add_argument("-o", "--output", default=DEFAULT_OUTPUT, metavar="DIR",
                   help=f"output directory (default ./{DEFAULT_OUTPUT}); files of an earlier "
                        "run are replaced only when this one is complete")
    return p


def _whole(option, text, low):
    if text is None:
        return None
    try:
        value = int(text)
    except ValueError:
        raise InputError(f"{option}: {text!r} is not a whole number") from None
    if value < low:
        raise InputError(f"{option} must be at least {low}, not {text}")
    return value


def _seconds(option, text, low, high):
    if text is None:
        return None
    try:
        value = float(text)
    except ValueError:
        raise InputError(f"{option}: {text!r} is not a number") from None
    if not (low <= value <= high):
        raise InputError(f"{option} must be between {low:g} and {high:g} s, not {text}")
    return value


def _options(args):
    from .config import MAX_DURATION, MIN_DURATION
    workers = _whole("--workers", args.workers, 0)
    if args.scheduler is not None and workers is not None:
        raise InputError("--workers sizes the local cluster; it does not go with --scheduler")
    if args.connect_timeout is not None and args.scheduler is None:
        raise InputError("--connect-timeout belongs to --scheduler")
    timeout = _seconds("--connect-timeout", args.connect_timeout, 0.1, 3600.0)
    return dict(workers=cores() if workers is None else workers,
                timeout=DEFAULT_TIMEOUT if timeout is None else timeout,
                samples=_whole("--samples", args.samples, 1),
                duration=_seconds("--duration", args.duration, MIN_DURATION, MAX_DURATION))


def backend_text(backend, scheduler):
    if backend.workers == 0:
        return "in this process"
    if scheduler is not None:
        return f"{backend.workers} worker(s) at {scheduler}"
    return f"a local cluster of {backend.workers} worker(s)"


def _sea_values(campaign, jobs):
    """Wave frequency and amplitude of each run, for the plots and bands."""
    from .ranges import SCENARIO
    sea = {}
    for name in ("wave_frequency", "wave_amplitude"):
        sea[name] = np.array([dict(j.scenario).get(name, SCENARIO[name].default) for j in jobs])
    return sea


def _campaign_outputs(campaign, backend, options, done):
    from . import plot, report, runs, sampling
    points = sampling.design(campaign)
    repeated = [p for p in points for _ in range(campaign.repeats)]
    jobs = runs.jobs(campaign, repeated, plugin=backend.plugin)
    results = np.array(backend.map(jobs, done))
    names = [r.name for r in campaign.ranges]
    lines = [((j.index, j.seed), [p[n] for n in names], row)
             for j, p, row in zip(jobs, repeated, results.tolist())]
    sea = _sea_values(campaign, jobs)
    band = report.band_quantity(campaign)
    band_values = sea[band.name] if band is not None else None
    text = report.summary(campaign, backend_text(backend, options["scheduler"]), results,
                          band_values)
    title = f"Quaystone campaign {campaign.path.name}: {len(jobs)} runs of {campaign.duration:g} s"

    def write(staging):
        report.write_runs(staging / RUNS, report.runs_header(("index", "seed"), campaign.ranges),
                          lines)
        (staging / SUMMARY).write_text(text, encoding="utf-8")
        plot.errors_against_sea(staging / SEA_PLOT, title, [("runs", sea, results)])
        plot.distribution(staging / DISTRIBUTION_PLOT, title, [("runs", results)])
    return text, write, [RUNS, SUMMARY, SEA_PLOT, DISTRIBUTION_PLOT]


def _tuning_outputs(campaign, backend, options, done):
    from . import plot, report, runs, tune
    from .. import fmu as fmu_layer
    layout = fmu_layer.Layout(campaign.description)
    tuning, plan, default_values, valid_default, valid_tuned = tune.run(campaign, backend,
                                                                        layout, done)
    text = report.tuning_summary(campaign, backend_text(backend, options["scheduler"]), tuning,
                                 default_values, tuning.best_values, valid_default, valid_tuned)
    valid_jobs = runs.jobs(campaign, plan.validation, first_seed=campaign.seed + len(plan.training))
    sea = _sea_values(campaign, valid_jobs)
    title = (f"Quaystone tuning {campaign.path.name}: defaults and tuned settings on "
             f"{len(plan.validation)} validation scenarios")
    ranges = campaign.observer_ranges

    def write(staging):
        report.write_runs(staging / RUNS, report.runs_header(("index", "set", "settings", "seed"),
                                                             campaign.ranges), plan.lines)
        header = ["generation", "candidate"] + [r.name for r in ranges] + ["training_error"]
        report.write_runs(staging / TUNING, header,
                          [((g, c), [values[r.name] for r in ranges], [error])
                           for g, c, values, error in tuning.records])
        (staging / SUMMARY).write_text(text, encoding="utf-8")
        plot.errors_against_sea(staging / SEA_PLOT, title,
                                [("defaults", sea, valid_default), ("tuned", sea, valid_tuned)])
        plot.distribution(staging / DISTRIBUTION_PLOT, title,
                          [("defaults", valid_default), ("tuned", valid_tuned)])
        plot.tuning_progress(staging / TUNING_PLOT, f"Quaystone tuning {campaign.path.name}",
                             tuning)
    return text, write, [RUNS, TUNING, SUMMARY, SEA_PLOT, DISTRIBUTION_PLOT, TUNING_PLOT]


def execute(args, done=None):
    """The whole command; done(job, folder) is called after each run."""
    from . import cluster, config, tune
    options = _options(args)
    options["scheduler"] = args.scheduler
    campaign = config.load(args.campaign, duration=options["duration"],
                           samples=options["samples"], tune=args.tune)
    out = check_output(args.output)
    total = tune.run_count(campaign) if args.tune else campaign.run_count()
    with Interrupt() as interrupt:
        backend = cluster.start(campaign, options["workers"], args.scheduler, options["timeout"])
        bar = Progress("runs", total)
        finished = [0]

        def progress(job, folder):
            interrupt.check()
            finished[0] += 1
            bar.update(finished[0])
            if done is not None:
                done(job, folder)
        try:
            make = _tuning_outputs if args.tune else _campaign_outputs
            text, write, names = make(campaign, backend, options, progress)
        finally:
            bar.finish()
            backend.close()
        interrupt.check()
    write_outputs(out, write)
    print(text, end="")
    print(f"Wrote {', '.join(str(out / n) for n in names[:-1])} and {out / names[-1]}")


def main(argv=None, prog="quaystone campaign", done=None):
    return exit_code(lambda: execute(parser(prog).parse_args(argv), done))
