"""Command line of the campaigns: options, the runs on the chosen backend
through the journal, and the output directory."""

import argparse
import os
import shlex
import uuid
from collections.abc import Callable, Sequence
from pathlib import Path
from typing import Any, NoReturn

import numpy as np

from .. import packaged
from ..errors import InputError, Interrupted, RunError, exit_code, exit_code_text
from ..progress import DEFAULT_INTERVAL, Bar
from ..signals import Signals
from . import session, store
from .cluster import DEFAULT_NO_WORKER_TIMEOUT
from .config import Campaign
from .runs import Job

DEFAULT_OUTPUT = "campaign-output"
DEFAULT_TIMEOUT = 10.0
MAX_WORKERS_PER_CORE = 4
RUNS = "runs.csv"
PARQUET = "runs.parquet"
TUNING = "tuning.csv"
SUMMARY = "summary.txt"
SEA_PLOT = "errors_vs_sea.png"
DISTRIBUTION_PLOT = "error_distribution.png"
TUNING_PLOT = "tuning_progress.png"

Hook = Callable[[Job, str], None]
Write = Callable[[Path], None]


class Parser(argparse.ArgumentParser):
    def error(self, message: str) -> NoReturn:
        raise InputError(message)


def cores() -> int:
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def parser(prog: str) -> Parser:
    p = Parser(
        prog=prog, allow_abbrev=False, formatter_class=argparse.RawDescriptionHelpFormatter,
        description="Runs the Quaystone observer FMU over the scenarios and settings of a "
                    "campaign file (TOML), on a local Dask cluster, an existing one or in "
                    "this process, and writes runs.csv, runs.parquet, metadata.json, "
                    "summary.txt and plots. Every finished run is journaled beside the "
                    "output directory at once; --resume goes on from there.",
        epilog=f"Example: {prog} my.toml --workers 8 -o results\n\n{exit_code_text()}")
    p.add_argument("campaign", nargs="?", default=None, metavar="FILE",
                   help="the campaign file (default: the packaged example 'default', "
                        "1024 runs)")
    p.add_argument("--example", default=None, choices=packaged.EXAMPLES,
                   help="run a packaged example campaign instead of a file: "
                        + ", ".join(packaged.EXAMPLES))
    p.add_argument("--workers", default=None, metavar="N",
                   help=f"worker processes of the local cluster (default the core count, "
                        f"{cores()} here; at most {MAX_WORKERS_PER_CORE} per core); 0 runs "
                        "in this process, without Dask")
    p.add_argument("--scheduler", default=None, metavar="ADDRESS",
                   help="an existing Dask cluster's scheduler, e.g. tcp://10.0.0.5:8786")
    p.add_argument("--connect-timeout", default=None, metavar="SECONDS",
                   help=f"how long to try to reach the scheduler (default {DEFAULT_TIMEOUT:g})")
    p.add_argument("--no-worker-timeout", default=None, metavar="SECONDS",
                   help="fail when the cluster has had no worker this long (default "
                        f"{DEFAULT_NO_WORKER_TIMEOUT:g})")
    p.add_argument("--samples", default=None, metavar="N",
                   help="number of sample points (replaces the file's [sampling] samples)")
    p.add_argument("--duration", default=None, metavar="SECONDS",
                   help="length of every run (replaces the file's duration)")
    p.add_argument("--tune", action="store_true",
                   help="search the [observer] ranges for the smallest weighted error over "
                        "a training set, then compare with the defaults on a validation set")
    p.add_argument("-o", "--output", default=DEFAULT_OUTPUT, metavar="DIR",
                   help=f"output directory (default ./{DEFAULT_OUTPUT}): new, empty or an "
                        "earlier campaign's, replaced whole when this one is complete")
    p.add_argument("--resume", action="store_true",
                   help="go on with the interrupted or failed campaign whose journal is in "
                        "DIR.partial (the same file, FMU and options)")
    p.add_argument("--no-dashboard", action="store_true",
                   help="do not serve the local cluster's Dask dashboard or print its link")
    p.add_argument("--progress-interval", default=None, metavar="SECONDS",
                   help="seconds between two progress lines when the output is not a "
                        f"terminal (default {DEFAULT_INTERVAL:g})")
    return p


def _whole(option: str, text: str | None, low: int) -> int | None:
    if text is None:
        return None
    try:
        value = int(text)
    except ValueError:
        raise InputError(f"{option}: {text!r} is not a whole number") from None
    if value < low:
        raise InputError(f"{option} must be at least {low}, not {text}")
    return value


def _seconds(option: str, text: str | None, low: float, high: float) -> float | None:
    if text is None:
        return None
    try:
        value = float(text)
    except ValueError:
        raise InputError(f"{option}: {text!r} is not a number") from None
    if not (low <= value <= high):
        raise InputError(f"{option} must be between {low:g} and {high:g} s, not {text}")
    return value


def _options(args: argparse.Namespace) -> dict[str, Any]:
    from .config import MAX_DURATION, MIN_DURATION
    workers = _whole("--workers", args.workers, 0)
    if args.scheduler is not None and workers is not None:
        raise InputError("--workers sizes the local cluster; it does not go with --scheduler")
    if args.connect_timeout is not None and args.scheduler is None:
        raise InputError("--connect-timeout belongs to --scheduler")
    if workers is not None and workers > MAX_WORKERS_PER_CORE * cores():
        raise InputError(f"--workers {workers} is more than {MAX_WORKERS_PER_CORE} per core "
                         f"of this machine ({cores()} cores)")
    if args.example is not None and args.campaign is not None:
        raise InputError("give a campaign file or --example, not both")
    timeout = _seconds("--connect-timeout", args.connect_timeout, 0.1, 3600.0)
    no_worker = _seconds("--no-worker-timeout", args.no_worker_timeout, 0.1, 86400.0)
    interval = _seconds("--progress-interval", args.progress_interval, 0.0, 86400.0)
    if args.scheduler is not None:
        from .cluster import check_address
        check_address(args.scheduler)
    return dict(workers=cores() if workers is None else workers,
                timeout=DEFAULT_TIMEOUT if timeout is None else timeout,
                no_worker=DEFAULT_NO_WORKER_TIMEOUT if no_worker is None else no_worker,
                interval=DEFAULT_INTERVAL if interval is None else interval,
                samples=_whole("--samples", args.samples, 1),
                duration=_seconds("--duration", args.duration, MIN_DURATION, MAX_DURATION))


def backend_text(backend: Any, scheduler: str | None) -> str:
    if backend.workers == 0:
        return "in this process"
    if scheduler is not None:
        return f"{backend.workers} worker(s) at {scheduler}"
    return f"a local cluster of {backend.workers} worker(s)"


def _sea_values(campaign: Campaign, jobs: Sequence[Job]) -> dict[str, np.ndarray]:
    """Every scenario quantity of each run, for the plots and bands."""
    from .ranges import SCENARIO
    sea = {}
    for name, quantity in SCENARIO.items():
        sea[name] = np.array([dict(j.scenario).get(name, quantity.default) for j in jobs])
    return sea


def _units(campaign: Campaign) -> str:
    """What a weighted error is made of, for a plot's axis."""
    from .report import ROWS
    used = [f"{name} [{unit}] x {w:g}"
            for w, (name, unit, _) in zip(campaign.weights.values(), ROWS) if w > 0]
    return "\n(the weighted mean of the RMS errors: " + ", ".join(used) + ")"


def _campaign_outputs(campaign: Campaign, runner: session.Runner, where: str,
                      out: Path) -> tuple[str, Write, list[str]]:
    from . import plot, report, runs, sampling
    points = sampling.design(campaign)
    repeated = [p for p in points for _ in range(campaign.repeats)]
    jobs = runs.jobs(campaign, repeated, plugin=runner.plugin)
    results = np.array(runner.map(jobs))
    names = [r.name for r in campaign.ranges]
    lines = [((j.index, j.seed), [p[n] for n in names], row)
             for j, p, row in zip(jobs, repeated, results.tolist())]
    sea = _sea_values(campaign, jobs)
    band = report.band_quantity(campaign)
    band_values = sea[band.name] if band is not None else None
    text = report.summary(campaign, where, results, band_values,
                          report.worst_runs([(j.index, j.seed) for j in jobs], results, out))
    title = f"Quaystone campaign {campaign.path.name}: {len(jobs)} runs of {campaign.duration:g} s"
    varied = [r.name for r in campaign.scenario_ranges]
    header = report.runs_header(("index", "seed"), campaign.ranges)

    def write(folder: Path) -> None:
        report.write_runs(folder / RUNS, header, lines)
        session.write_parquet(folder / PARQUET, header, lines)
        (folder / SUMMARY).write_text(text, encoding="utf-8")
        plot.errors_against_sea(folder / SEA_PLOT, title, [("runs", sea, results)], varied)
        plot.distribution(folder / DISTRIBUTION_PLOT, title, [("runs", results)])
    return text, write, [RUNS, PARQUET, SUMMARY, SEA_PLOT, DISTRIBUTION_PLOT]


def _tuning_outputs(campaign: Campaign, runner: session.Runner, where: str,
                    out: Path) -> tuple[str, Write, list[str]]:
    from .. import fmu as fmu_layer
    from . import plot, report, runs, tune
    layout = fmu_layer.Layout(campaign.description)
    tuning, plan, default_values, valid_default, valid_tuned = tune.run(campaign, runner,
                                                                        layout)
    tuned_runs = [(lead[0], lead[3]) for lead, _, _ in plan.lines
                  if lead[1] == "validation" and lead[2] == "tuned"]
    text = report.tuning_summary(campaign, where, tuning, default_values,
                                 tuning.best_values or default_values, valid_default, valid_tuned,
                                 report.worst_runs(tuned_runs, valid_tuned, out, count=3,
                                                   what="validation runs of the tuned settings"))
    valid_jobs = runs.jobs(campaign, plan.validation, first_seed=campaign.seed + len(plan.training))
    sea = _sea_values(campaign, valid_jobs)
    title = (f"Quaystone tuning {campaign.path.name}: defaults and tuned settings on "
             f"{len(plan.validation)} validation scenarios")
    ranges = campaign.observer_ranges
    header = report.runs_header(("index", "set", "settings", "seed"), campaign.ranges)

    def write(folder: Path) -> None:
        report.write_runs(folder / RUNS, header, plan.lines)
        session.write_parquet(folder / PARQUET, header, plan.lines)
        tuning_header = ["generation", "candidate"] + [r.name for r in ranges] + ["training_error"]
        report.write_runs(folder / TUNING, tuning_header,
                          [((g, c), [values[r.name] for r in ranges], [error])
                           for g, c, values, error in tuning.records])
        (folder / SUMMARY).write_text(text, encoding="utf-8")
        plot.errors_against_sea(folder / SEA_PLOT, title,
                                [("defaults", sea, valid_default), ("tuned", sea, valid_tuned)],
                                [r.name for r in campaign.scenario_ranges])
        plot.distribution(folder / DISTRIBUTION_PLOT, title,
                          [("defaults", valid_default), ("tuned", valid_tuned)])
        plot.tuning_progress(folder / TUNING_PLOT, f"Quaystone tuning {campaign.path.name}",
                             tuning, _units(campaign))
    return text, write, [RUNS, PARQUET, TUNING, SUMMARY, SEA_PLOT, DISTRIBUTION_PLOT, TUNING_PLOT]


class Command:
    """The campaign command, step by step; `resume_hint` is what a stop says."""

    def __init__(self, args: argparse.Namespace, argv: Sequence[str],
                 hook: Hook | None) -> None:
        self.args, self.argv, self.hook = args, list(argv), hook
        self.out: Path | None = None
        self.journal: Any = None

    def resume_hint(self) -> str:
        if self.journal is None or self.out is None:
            return "nothing written"
        done, total = len(self.journal.results), self.journal.header["runs"]
        argv = [a for a in self.argv if a != "--resume"]
        command = shlex.join(["quaystone", "campaign", *argv, "--resume"])
        return (f"{done} of {total} runs are in the journal "
                f"'{self.journal.path}'; go on with: {command}")

    def stopped(self, stop: Interrupted) -> str:
        return f"stopped by {stop.name}; {self.resume_hint()}"

    def run(self) -> None:
        args = self.args
        options = _options(args)
        from . import config, tune
        path = packaged.example(args.example or "default") if args.campaign is None \
            else Path(args.campaign)
        campaign = config.load(path, duration=options["duration"],
                               samples=options["samples"], tune=args.tune)
        self.out = out = store.check_output(args.output)
        total = tune.run_count(campaign) if args.tune else campaign.run_count()
        wanted = session.identity(campaign, {"duration": campaign.duration,
                                             "samples": campaign.samples, "tune": args.tune},
                                  total)
        if not self._open_journal(out, wanted, args.resume):
            return
        journal = self.journal
        try:
            self._execute(campaign, options, journal, out)
        finally:
            journal.close()
            if not journal.results and len(journal.sessions) == 1 and \
                    store.work_directory(out).exists():
                store.discard(out)      # nothing ran: nothing written
                self.journal = None

    def _open_journal(self, out: Path, wanted: dict[str, Any], resume: bool) -> bool:
        """Opens the journal to go on with or starts one; False when there is
        nothing left to do."""
        journal = store.open_journal(out)
        if journal is not None:
            why = session.mismatch(journal.header, wanted)
            work = store.work_directory(out)
            if session.earlier_truth(journal.header):
                journal.close()
                raise InputError(f"'{work}' holds the journal of {why}; remove the folder to "
                                 "start the campaign afresh")
            if why is not None:
                journal.close()
                raise InputError(f"'{work}' holds the journal of {why}; finish that one "
                                 "with --resume, or remove the folder to start afresh")
            if not resume:
                done = len(journal.results)
                journal.close()
                raise InputError(f"'{work}' holds an unfinished run of this campaign "
                                 f"({done} of {wanted['runs']} runs journaled): add --resume "
                                 "to go on, or remove the folder to start afresh")
            if store.published_run(out) == journal.header["run_id"]:
                journal.close()
                store.discard(out)
                print(f"The campaign in '{out}' is complete; nothing to resume.")
                return False
            journal.session(session.now())
            self.journal = journal
            return True
        if resume:
            if session.mismatch(store.published_identity(out), wanted) is None:
                print(f"The campaign in '{out}' is complete; nothing to resume.")
                return False
            print(f"No journal beside '{out}' to resume from: starting afresh.")
        given = self.args.campaign or f"the example {self.args.example or 'default'}"
        header = dict(wanted, run_id=uuid.uuid4().hex, campaign=given,
                      command=["quaystone", "campaign", *self.argv])
        self.journal = store.create_journal(out, header, session.now())
        return True

    def _execute(self, campaign: Campaign, options: dict[str, Any], journal: Any,
                 out: Path) -> None:
        from . import cluster
        total = journal.header["runs"]
        done = len(journal.results)
        print(f"Quaystone campaign '{campaign.path.resolve()}': {total} runs of "
              f"{campaign.duration:g} s on {campaign.fmu} (FMI {campaign.description.fmiVersion})")
        if done:
            print(f"Resuming: {done} of {total} runs are in the journal '{journal.path}'")
        bars: list[Bar] = []

        def note(text: str) -> None:
            if bars:
                bars[0].note(text)
            else:
                print(text, flush=True)
        with Signals() as signals:
            backend = cluster.start(campaign, options["workers"], self.args.scheduler,
                                    options["timeout"], dashboard=not self.args.no_dashboard,
                                    no_worker_timeout=options["no_worker"], note=note)
            where = backend_text(backend, self.args.scheduler)
            link = None if self.args.no_dashboard else backend.dashboard
            print(f"Running {where}" + (f"; Dask dashboard: {link}" if link else ""), flush=True)
            bar = Bar("runs", total, done=done, interval=options["interval"])
            bars.append(bar)
            runner = session.Runner(backend, journal, bar, signals, self.hook)
            try:
                make = _tuning_outputs if self.args.tune else _campaign_outputs
                text, write, names = make(campaign, runner, where, out)
            except RunError as e:
                raise RunError(f"{e}; {self.resume_hint()}") from None
            finally:
                bar.close()
                backend.close()
            signals.check()
            journal.sync()
            meta = session.metadata(campaign, journal, where, session.now())

            def write_all(folder: Path) -> None:
                write(folder)
                session.write_metadata(folder / store.METADATA, meta)
            store.publish(out, write_all)
        print(text, end="")
        shown = [*names, store.METADATA]
        print(f"Wrote {', '.join(str(out / n) for n in shown[:-1])} and {out / shown[-1]}")


def main(argv: Sequence[str] | None = None, prog: str = "quaystone campaign",
         done: Hook | None = None) -> int:
    import sys
    argv = list(sys.argv[1:] if argv is None else argv)
    holder: list[Command] = []

    def action() -> None:
        command = Command(parser(prog).parse_args(argv), argv, done)
        holder.append(command)
        command.run()

    def on_interrupt(stop: Interrupted) -> str:
        return holder[0].stopped(stop) if holder else f"stopped by {stop.name}; nothing written"
    return exit_code(action, on_interrupt)
