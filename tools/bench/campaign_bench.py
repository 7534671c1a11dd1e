#!/usr/bin/env python3
"""Campaign benchmark: the cost of one run end to end (the vessel FMU and the
observer FMU stepped together, errors; no plots), split into the truth (the
vessel's steps), the observer FMU's part and the errors, beside the raw cost
of the same observer steps driven from C; runs per second in-process and on
local Dask clusters of several sizes, and Dask's overhead per run.

    build/venv/bin/python tools/bench/campaign_bench.py [--workers 1,2,4,7] [--runs-per-worker 300]

The raw cost is the run's 4000 observer communication steps (set the
inputs, step, get the outputs) on an instance already initialised, its
values laid out (the vessel's outputs of the same run), in one call of the
compiled loop: the exported functions' own work and the C calls between
them, nothing of Python. The truth is the vessel's 4000 steps alone on an
initialised instance, likewise; and, since the system's time holds the
vessel's start and end too, also the vessel's whole life (instantiated,
initialised through FMPy, stepped from C, terminated, freed), which the
system less it leaves to the observer FMU alone. The system is a whole run of both FMUs in
the compiled lockstep, their starts (instantiate, parameters, the exchange
in initialisation mode, through FMPy) and ends included, in the campaign's
order (the vessel's steps, then the observer's); the observer FMU's part of
a run is the system less the truth. The system is also timed interleaved
(the demo's order, the same bits) and with the plain loop (the same calls
from Python through ctypes), the reference.

Goals: the observer FMU's part at most 1.5 x the raw cost; a whole 400 s
run at most 7.5 x the raw cost; on N workers at least 0.9 x N times the rate
of one. The figures go to tools/bench/RESULTS.md; nothing here asserts them.
"""

import argparse
import os
import statistics
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

from quaystone import _stepper, lockstep
from quaystone import fmu as fmu_layer
from quaystone.campaign import cluster, config, runs, sampling

ROOT = Path(__file__).resolve().parents[2]

CAMPAIGN = """\
fmu = "{fmu}"
duration = {duration}
[sampling]
method = "sobol"
samples = {samples}
seed = 1
[errors]
start = {start}
[scenario]
wave_frequency = {{ low = 0.3, high = 0.9 }}
wave_amplitude = {{ low = 0.25, high = 2.0 }}
noise = {{ low = 0.5, high = 2.0 }}
load = {{ low = 0.0, high = 3.0 }}
turn = {{ low = -45.0, high = 45.0 }}
"""


def load(fmu, duration, samples, folder):
    path = Path(folder) / "bench.toml"
    path.write_text(CAMPAIGN.format(fmu=Path(fmu).resolve().as_posix(), duration=duration,
                                    samples=samples, start=duration / 4))
    return config.load(path)


def jobs_of(campaign, backend, count):
    points = sampling.design(campaign)
    return runs.jobs(campaign, [points[i % len(points)] for i in range(count)],
                     plugin=backend.plugin)


def timed(fmu, lay_out, whole=False):
    """CPU seconds of a run's communication steps alone, in one call of the
    compiled loop, on a fresh instance that lay_out(protocol) initialises
    (it returns the run laid out: its slot(library), times and steps); when
    whole, of the instance's whole life: instantiated, initialised, stepped,
    terminated and freed."""
    protocol = fmu_layer._PROTOCOLS[fmu.version](fmu._wrapper(), fmu)
    library = fmu._library(protocol)
    start = time.process_time()
    protocol.instantiate()
    try:
        run = lay_out(protocol)
        slot = run.slot(library)
        t0 = time.process_time()
        failure = _stepper.run([slot], run.times, run.steps, 0, len(run.times) - 1)
        t1 = time.process_time()
        if failure is not None:
            sys.exit(f"the raw steps failed: {failure}")
        protocol.terminate()
    finally:
        protocol.free()
    return time.process_time() - start if whole else t1 - t0


def raw_steps(fmu, truth, parameters):
    """CPU seconds of the observer's steps on the truth's signals, from C."""
    def lay_out(protocol):
        run = fmu_layer._Steps(protocol, fmu.layout, truth.time, truth.force, truth.measured,
                               parameters, fmu_layer.POSITION + fmu_layer.VELOCITY)
        run.initialize()
        return run
    return timed(fmu, lay_out)


class VesselSteps:
    """The vessel alone as the compiled loop steps it: no inputs, its
    outputs at every point."""

    def __init__(self, protocol, layout, steps, parameters):
        self.protocol = protocol
        self.times, self.steps = lockstep.schedule(steps)
        self.inputs = layout.writer([])
        self.outputs = layout.reader(lockstep.VESSEL_OUTPUTS)
        self.feed = np.zeros((steps, 0))
        self.seen = np.empty((steps + 1, self.outputs.size))
        reals = {n: v for n, v in parameters.items() if n != lockstep.SEED}
        transfer = layout.writer(list(reals))
        transfer.fill(list(reals.values()))
        protocol.setup(0.0)
        protocol.set(transfer)
        protocol.w.setInteger([layout.element(lockstep.SEED).value_reference],
                              [int(parameters[lockstep.SEED])])
        protocol.enter(0.0)
        protocol.leave(0.0)

    def slot(self, library):
        return (library, self.protocol.c, self.inputs.references, 0, self.feed,
                self.outputs.references, self.outputs.size, self.seen)


def vessel_steps(vessel, job, whole=False):
    """CPU seconds of the vessel's steps alone, from C; when whole, with its
    start and end (through FMPy, as in the system)."""
    parameters = runs.vessel_parameters(job, vessel.layout)
    return timed(vessel, lambda protocol: VesselSteps(protocol, vessel.layout,
                                                      lockstep.steps_of(job.duration),
                                                      parameters), whole)


def one_run_cost(campaign, repeats):
    """CPU seconds of one run, of its parts and of its raw observer steps, in
    this process (medians)."""
    backend = cluster.InProcess(campaign)
    job = jobs_of(campaign, backend, 1)[0]
    parameters = dict(job.parameters)
    vessel_parameters = runs.vessel_parameters(job, backend.vessel.layout)
    steps = lockstep.steps_of(job.duration)
    parts = {"total": [], "truth": [], "vessel": [], "system": [], "errors": [], "raw": [],
             "plain": [], "interleaved": []}

    def system(loop="compiled", in_turn=True):
        return lockstep.run(backend.vessel, backend.fmu, steps, vessel_parameters, parameters,
                            loop=loop, in_turn=in_turn and loop == "compiled")
    try:
        runs.evaluate(job, backend.fmu, backend.vessel)     # libraries loaded
        system(loop="plain")
        for _ in range(repeats):
            t0 = time.process_time()
            truth, values = system()
            t1 = time.process_time()
            runs.errors(truth, values[:, 0:3], values[:, 3:6], job.error_start, job.weights)
            t2 = time.process_time()
            runs.evaluate(job, backend.fmu, backend.vessel)
            t3 = time.process_time()
            parts["system"].append(t1 - t0)
            parts["errors"].append(t2 - t1)
            parts["total"].append(t3 - t2)
            parts["truth"].append(vessel_steps(backend.vessel, job))
            parts["vessel"].append(vessel_steps(backend.vessel, job, whole=True))
            parts["raw"].append(raw_steps(backend.fmu, truth, parameters))
            t4 = time.process_time()
            system(loop="plain")
            t5 = time.process_time()
            system(in_turn=False)
            parts["plain"].append(t5 - t4)
            parts["interleaved"].append(time.process_time() - t5)
    finally:
        backend.close()
    return {k: statistics.median(v) for k, v in parts.items()}


def rate(backend, jobs, rounds):
    """Runs per second of wall time for a batch, the best of some rounds (the
    machine may be busy with other work), after a warm-up batch that starts
    every worker's compiled loop and library; with Dask also the seconds the
    workers spent computing in that round (Dask's task stream)."""
    backend.map(jobs[:max(1, backend.workers) * 2])
    best = (0.0, 0.0)
    for _ in range(rounds):
        if backend.workers == 0:
            start = time.perf_counter()
            backend.map(jobs)
            wall = time.perf_counter() - start
            compute = wall
        else:
            from distributed import get_task_stream
            with get_task_stream(backend.client) as stream:
                start = time.perf_counter()
                backend.map(jobs)
                wall = time.perf_counter() - start
            compute = sum(s["stop"] - s["start"] for task in stream.data
                          for s in task["startstops"] if s["action"] == "compute")
        best = max(best, (len(jobs) / wall, compute))
    return best


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--fmu", default=str(ROOT / "build" / "release" / "Quaystone.fmu"))
    p.add_argument("--workers", default=None,
                   help="comma-separated cluster sizes (default 1, 2, 4, ... up to half the "
                        "cores this process may use)")
    p.add_argument("--runs-per-worker", type=int, default=300)
    p.add_argument("--duration", type=float, default=400.0)
    p.add_argument("--repeats", type=int, default=20, help="runs timed for the one-run cost")
    p.add_argument("--rounds", type=int, default=3, help="batches timed per cluster size")
    p.add_argument("--smoke", action="store_true",
                   help="a quick pass over every measurement (tiny runs; no figures)")
    args = p.parse_args()
    cores = len(os.sched_getaffinity(0))
    half = max(1, cores // 2)
    sizes = ([int(w) for w in args.workers.split(",")] if args.workers else
             sorted({w for w in (1, 2, 4, 8, 16, 32, 64) if w <= half} | {half}))
    if args.smoke:
        sizes, args.runs_per_worker, args.duration, args.repeats, args.rounds = \
            [1, 2], 3, 10.0, 2, 1

    # Other work on the machine shows in every figure: the load says how much.
    print(f"{cores} cores; load average {os.getloadavg()[0]:.1f} at the start")
    with tempfile.TemporaryDirectory() as folder:
        campaign = load(args.fmu, args.duration, 64, folder)
        cost = one_run_cost(campaign, args.repeats)
        raw = cost["raw"]
        steps = lockstep.steps_of(args.duration)
        print(f"one {args.duration:g} s run, CPU time of one core, medians of {args.repeats}:")
        print(f"{'part':<40} {'ms':>8} {'x raw':>7} {'goal':>6}")
        rows = [(f"raw: its {steps} observer steps from C", raw, ""),
                (f"truth: the vessel's {steps} steps from C", cost["truth"], ""),
                ("truth with the vessel's start and end", cost["vessel"], ""),
                ("observer FMU (system less truth)", cost["system"] - cost["truth"], "1.5"),
                ("observer FMU (less the vessel's all)", cost["system"] - cost["vessel"], "1.5"),
                ("system: both FMUs, compiled, in turn", cost["system"], ""),
                ("system interleaved (the demo's order)", cost["interleaved"], ""),
                ("errors", cost["errors"], ""),
                ("whole run", cost["total"], "7.5"),
                ("system, plain loop (reference)", cost["plain"], "")]
        for label, seconds, goal in rows:
            print(f"{label:<40} {seconds * 1e3:>8.2f} {seconds / raw:>7.1f} {goal:>6}")

        count = args.runs_per_worker * max(sizes)
        backend = cluster.InProcess(campaign)
        try:
            serial, _ = rate(backend, jobs_of(campaign, backend, count), args.rounds)
        finally:
            backend.close()
        print(f"in-process (no Dask): {serial:.2f} runs/s over {count} runs, "
              f"{1e3 / serial:.1f} ms per run (best of {args.rounds} batches, as below)")
        print("runs/s on N workers of a local cluster; a run's time in a worker against "
              "in-process; Dask's overhead:\nthe workers' time not spent in runs (dispatch, "
              "results, idle ends) per run")
        print(f"{'workers':>8} {'runs':>6} {'runs/s':>9} {'x 1 worker':>11} {'goal 0.9 N':>11}"
              f" {'run in worker':>14} {'Dask overhead':>14}")
        single = None
        for n in sizes:
            client, local = cluster.local_cluster(n)
            try:
                backend = cluster.DaskCluster(client, campaign, local)
                jobs = jobs_of(campaign, backend, args.runs_per_worker * n)
                r, compute = rate(backend, jobs, args.rounds)
            finally:
                backend.close()
            single = single or (r if n == 1 else None)
            speedup = r / single if single else float("nan")
            in_worker = compute / len(jobs) * serial - 1.0
            overhead = (n * len(jobs) / r) / compute - 1.0
            print(f"{n:>8} {len(jobs):>6} {r:>9.2f} {speedup:>11.2f} {0.9 * n:>11.1f}"
                  f" {in_worker * 100:>+13.1f}% {overhead * 100:>13.1f}%")
    print(f"load average {os.getloadavg()[0]:.1f} at the end")


if __name__ == "__main__":
    main()
