"""Where the runs execute: in this process, on a local Dask cluster, or on an
existing one (the worker side is in plugin.py)."""

import gc
import hashlib
import logging
import sys
import time
from collections.abc import Callable, Iterable, Sequence
from dataclasses import dataclass
from typing import Any

from .. import __version__
from .. import fmu as fmu_layer
from ..errors import InputError, RunError
from . import runs
from .config import Campaign
from .runs import Job

# Packages whose versions change results or the way runs travel; Dask adds its own.
PACKAGES = ("quaystone", "fmpy", "numpy", "scipy")
PLATFORM = ("OS", "machine", "python-bits", "byteorder")
# Runs per task: up to 32, to spread Dask's fixed cost per task (some ms of
# the worker's event loop and the scheduler's) over several runs of 5 to 10 ms
# each; fewer towards the end, so that the workers run out of work together.
MAX_CHUNK = 32
# Dask's nanny starts workers with MALLOC_TRIM_THRESHOLD_=65536, which makes
# glibc hand back and map again the few MB every run allocates: 8 % of a run.
NANNY_ENVIRONMENT = {"distributed.nanny.pre-spawn-environ.MALLOC_TRIM_THRESHOLD_": None}
# The scheduler serves HTTP even without a dashboard, by default on port 8787:
# with a second campaign or any Dask cluster on this machine it warned that the
# port was taken. Any free port on the loopback address.
HTTP_ADDRESS = "127.0.0.1:0"
DEFAULT_NO_WORKER_TIMEOUT = 60.0
SCHEMES = ("tcp", "tls", "ws", "wss", "ucx", "inproc")

# Called with each run's job, result row and the folder its FMU was unpacked to.
Done = Callable[[Job, tuple[float, ...], str], None]
Note = Callable[[str], None]


@dataclass
class Failure:
    """A run that did not finish: its job and why."""
    job: Job
    reason: str


def describe_runs(jobs: Sequence[Job]) -> str:
    """'run 5 (seed 6)' or 'runs 5 to 7 (seeds 6 to 8)' or a list."""
    if len(jobs) == 1:
        return f"run {jobs[0].index} (seed {jobs[0].seed})"
    indices = [j.index for j in jobs]
    seeds = [j.seed for j in jobs]
    if indices == list(range(indices[0], indices[0] + len(jobs))) and \
            seeds == list(range(seeds[0], seeds[0] + len(jobs))):
        return f"runs {indices[0]} to {indices[-1]} (seeds {seeds[0]} to {seeds[-1]})"
    shown = ", ".join(f"{j.index} (seed {j.seed})" for j in jobs[:6])
    return f"runs {shown}" + (f" and {len(jobs) - 6} more" if len(jobs) > 6 else "")


class InProcess:
    """Runs one after the other in this process, without Dask."""
    workers = 0
    plugin = ""
    dashboard: str | None = None

    def __init__(self, campaign: Campaign) -> None:
        self.fmu = fmu_layer.Fmu.unpack(str(campaign.fmu), campaign.description,
                                        instance_name=runs.INSTANCE_NAME)
        try:
            self.vessel = fmu_layer.Fmu.unpack(str(campaign.vessel), campaign.vessel_description,
                                               instance_name=runs.VESSEL_INSTANCE_NAME)
        except BaseException:
            self.fmu.close()
            raise

    def map(self, jobs: Sequence[Job], done: Done | None = None) -> list[tuple[float, ...]]:
        results = []
        for job in jobs:
            try:
                row = runs.evaluate(job, self.fmu, self.vessel)
            except RunError as e:
                raise RunError(f"{describe_runs([job])} failed: {e}") from None
            results.append(row)
            if done is not None:
                done(job, row, self.fmu.unzipdir)
        return results

    def close(self) -> None:
        self.fmu.close()
        self.vessel.close()


class _AbandonedGather(logging.Filter):
    """Drops asyncio's report of an exception never retrieved when it is
    distributed's AllExit: a gather of a result whose worker died, which the
    campaign stopped waiting for (it polls), leaves an inner task behind that
    ends so. It is no error of the campaign, whose errors are one line."""

    def filter(self, record: logging.LogRecord) -> bool:
        from distributed.client import AllExit
        error = record.exc_info[1] if record.exc_info else None
        return not isinstance(error, AllExit)


def _quiet_abandoned_gathers() -> None:
    log = logging.getLogger("asyncio")
    if not any(isinstance(f, _AbandonedGather) for f in log.filters):
        log.addFilter(_AbandonedGather())


class DaskCluster:
    """Runs as Dask tasks on the client's cluster, watched: workers that
    leave are reported with the runs they held, and a cluster that has had
    no lasting worker for `no_worker_timeout` seconds fails the campaign."""

    def __init__(self, client: Any, campaign: Campaign, cluster: Any = None,
                 no_worker_timeout: float = DEFAULT_NO_WORKER_TIMEOUT,
                 note: Note | None = None) -> None:
        _quiet_abandoned_gathers()
        self.client = client
        self.cluster = cluster
        self.no_worker_timeout = no_worker_timeout
        self.note: Note = note or (lambda text: None)
        self.known = set(client.scheduler_info(n_workers=-1)["workers"])
        self.workers = len(self.known)
        self.dashboard = dashboard_link(client)
        data, vessel = campaign.fmu.read_bytes(), campaign.vessel.read_bytes()
        from .plugin import PLUGIN_PREFIX, FmuPlugin
        digest = hashlib.sha256(data)
        digest.update(hashlib.sha256(vessel).digest())
        self.plugin = PLUGIN_PREFIX + digest.hexdigest()[:16]
        plugin = FmuPlugin(self.plugin, data, campaign.fmu.name, vessel, campaign.vessel.name)
        try:
            client.register_plugin(plugin, name=self.plugin)
        except Exception as e:
            raise RunError(f"a worker cannot use the FMU: {e}") from None

    def map(self, jobs: Sequence[Job], done: Done | None = None) -> list[tuple[float, ...]]:
        """Every job's result row, in order. Runs that fail do not stop the
        others; once every other run is done, they fail the campaign by
        index and seed."""
        from distributed import wait

        from .plugin import run_on_worker
        jobs = list(jobs)
        chunks = _chunks(jobs, self.workers)
        futures = self.client.map(run_on_worker, chunks, pure=False)
        owner = {f.key: chunk for f, chunk in zip(futures, chunks)}
        first, start = {}, 0
        for future, chunk in zip(futures, chunks):
            first[future.key] = start
            start += len(chunk)
        results: list[tuple[float, ...] | None] = [None] * len(jobs)
        failures: list[Failure] = []
        pending = set(futures)
        watch = _Watch(self, owner)
        try:
            while pending:
                try:
                    with self.client.as_current():
                        finished, pending = wait(pending, timeout=watch.poll,
                                                 return_when="FIRST_COMPLETED")
                except TimeoutError:
                    finished = set()
                for future in finished:
                    chunk = owner[future.key]
                    if future.status != "finished":
                        reason = _task_failure(future.exception()) \
                            if future.status == "error" else f"its task was {future.status}"
                        failures += [Failure(job, reason) for job in chunk]
                        continue
                    try:
                        # The result lies on the worker that ran it: one that
                        # dies first takes it along, and the scheduler runs
                        # the task again once a worker is there; meanwhile
                        # the cluster is watched as for any pending task.
                        folder, rows = future.result(timeout=watch.poll)
                    except TimeoutError:
                        pending.add(future)
                        continue
                    except Exception as e:
                        failures += [Failure(job, _task_failure(e)) for job in chunk]
                        continue
                    for i, row in enumerate(rows, first[future.key]):
                        results[i] = tuple(row)
                        if done is not None:
                            done(jobs[i], tuple(row), folder)
                watch.look(pending)
        finally:
            self.client.cancel([f for f in futures if not f.done()])
        if failures:
            failures.sort(key=lambda f: f.job.index)
            raise RunError(f"{describe_runs([f.job for f in failures])} "
                           f"{'was' if len(failures) == 1 else 'were'} lost: "
                           f"{failures[0].reason}")
        return [r for r in results if r is not None]

    def close(self) -> None:
        try:
            self.client.unregister_worker_plugin(self.plugin)
        except Exception:
            pass
        self.client.close()
        if self.cluster is not None:
            self.cluster.close()


class _Watch:
    """What the campaign sees of the cluster between two results."""

    def __init__(self, backend: DaskCluster, owner: dict[Any, tuple[Job, ...]]) -> None:
        self.backend = backend
        self.owner = owner
        self.poll = min(0.5, max(0.05, backend.no_worker_timeout / 4))
        self.holding: dict[str, list[Any]] = {}
        self.since: float | None = None
        self.last = -float("inf")

    def look(self, pending: Iterable[Any]) -> None:
        now = time.monotonic()
        if now - self.last < self.poll:
            return
        self.last = now
        client = self.backend.client
        try:
            workers = set(client.scheduler_info(n_workers=-1)["workers"])
            processing = client.processing() if workers else {}
        except Exception:
            return                      # the scheduler is busy; look again next time
        keys = {f.key for f in pending}
        for address in sorted(set(self.holding) - workers):
            held = [job for key in self.holding[address] if key in keys
                    for job in self.owner[key]]
            retried = f"; {describe_runs(held)} go to another worker" if held else ""
            self.backend.note(f"worker {address} left the cluster (it died or was "
                              f"stopped){retried}")
        for address in sorted(workers - self.backend.known):
            self.backend.note(f"worker {address} joined the cluster")
        self.backend.known |= workers
        self.backend.known &= workers
        # Only a worker seen at two looks in a row counts: one that dies as it
        # comes up (a nanny restarting into a kill storm, a worker that cannot
        # start) must not hold the campaign off its timeout for ever.
        lasting = workers & set(self.holding)
        self.holding = {w: list(processing.get(w, ())) for w in workers}
        if lasting:
            self.since = None
            return
        if self.since is None:
            self.since = now
        elif now - self.since >= self.backend.no_worker_timeout:
            raise RunError(f"the cluster has had no worker for "
                           f"{self.backend.no_worker_timeout:g} s (the workers keep dying, "
                           "or none is connected)")


def _chunks(jobs: Sequence[Job], workers: int) -> list[tuple[Job, ...]]:
    """Consecutive runs in tasks of a size that shrinks as the work runs out
    (a half of what is left per worker, at most MAX_CHUNK)."""
    chunks, i = [], 0
    while i < len(jobs):
        size = max(1, min(MAX_CHUNK, (len(jobs) - i) // (2 * max(workers, 1))))
        chunks.append(tuple(jobs[i:i + size]))
        i += size
    return chunks


def _task_failure(error: BaseException | None) -> str:
    from distributed import KilledWorker
    if isinstance(error, KilledWorker):
        return ("every worker that ran it died; Dask gives up after "
                "distributed.scheduler.allowed-failures deaths")
    if isinstance(error, RunError):
        return str(error)
    return f"{type(error).__name__}: {error}"


def dashboard_link(client: Any) -> str | None:
    try:
        link = client.dashboard_link
    except Exception:
        return None
    return str(link) if link else None


def local_cluster(workers: int, dashboard: bool = True) -> tuple[Any, Any]:
    import dask
    from distributed import Client, LocalCluster
    http = {"dashboard": dashboard, "dashboard_address": HTTP_ADDRESS}
    try:
        with dask.config.set(NANNY_ENVIRONMENT):
            cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                   host="127.0.0.1", dashboard_address=None,
                                   scheduler_kwargs=http,
                                   silence_logs=logging.CRITICAL,
                                   preload=["quaystone.campaign.local_worker"])
    except Exception as e:
        raise RunError(f"cannot start a local Dask cluster of {workers} workers: {e}") from None
    return Client(cluster, set_as_default=False), cluster


def check_address(address: str) -> None:
    """Refuses what cannot be a scheduler's address, before Dask tries it."""
    scheme, sep, rest = address.partition("://")
    if not sep:
        scheme, rest = "tcp", address
    if scheme in ("http", "https"):
        raise InputError(f"--scheduler '{address}' is a web address (the dashboard's?); a "
                         "Dask scheduler listens at tcp://HOST:PORT (default port 8786)")
    if scheme not in SCHEMES:
        raise InputError(f"--scheduler '{address}': unknown protocol '{scheme}://'; a Dask "
                         f"scheduler listens at tcp://HOST:PORT ({', '.join(SCHEMES)})")
    if not rest or rest.startswith(":"):
        raise InputError(f"--scheduler '{address}' names no host; give tcp://HOST:PORT")
    port = rest.rsplit("]", 1)[-1].rpartition(":")[2] if ":" in rest else ""
    if scheme in ("tcp", "tls", "ws", "wss") and not port.isdigit():
        raise InputError(f"--scheduler '{address}' names no port; give tcp://HOST:PORT "
                         "(a scheduler's default port is 8786)")


def connect(address: str, timeout: float) -> Any:
    """A client of an existing cluster with at least one worker."""
    from distributed import Client
    check_address(address)
    reason = None
    try:
        client = Client(address, timeout=timeout, set_as_default=False)
    except Exception as e:
        reason = str(e).splitlines()[0] if str(e) else type(e).__name__
    if reason is not None:
        # The half-made client, free once the exception is gone, would print
        # a traceback of its own from __del__.
        hook = sys.unraisablehook
        sys.unraisablehook = lambda unraisable: None
        try:
            gc.collect()
        finally:
            sys.unraisablehook = hook
        raise RunError(f"cannot reach the Dask scheduler at '{address}' within "
                       f"{timeout:g} s: {reason}")
    try:
        client.wait_for_workers(1, timeout=timeout)
    except Exception:
        client.close()
        raise RunError(f"the Dask scheduler at '{address}' has no workers "
                       f"(none came within {timeout:g} s)") from None
    return client


def check_cluster(client: Any) -> None:
    """Refuses workers whose platform or package versions differ from this
    process's, since their results could differ in the last bit."""
    from distributed.versions import scheduler_relevant_packages
    versions = client.get_versions(packages=list(PACKAGES))
    here = versions["client"]
    places: list[tuple[str, Any, Any]] = [
        ("the scheduler", versions["scheduler"], scheduler_relevant_packages)]
    places += [(f"worker {address}", info, None)
               for address, info in sorted(versions["workers"].items())]
    problems = []
    ours = False
    for place, info, relevant in places:
        if not isinstance(info, dict):
            problems.append(f"{place} does not report its versions")
            continue
        if relevant is None:
            for key in PLATFORM:
                if info["host"].get(key) != here["host"].get(key):
                    problems.append(f"{key} {here['host'].get(key)} here, "
                                    f"{info['host'].get(key)} on {place}")
        for package, mine in sorted(here["packages"].items()):
            if relevant is not None and package not in relevant:
                continue
            theirs = info["packages"].get(package)
            if theirs != mine:
                problems.append(f"{package} {mine} here, {theirs or 'missing'} on {place}")
                ours = ours or package == "quaystone"
    if problems:
        shown = "; ".join(problems[:4]) + (f"; and {len(problems) - 4} more"
                                           if len(problems) > 4 else "")
        fix = (f" (install quaystone {__version__} there, e.g. pip install "
               f"quaystone-{__version__}-*.whl, with the versions of this "
               "machine's packages)" if ours else
               " (install the same versions there as here)")
        raise RunError(f"refusing a mixed cluster (results must not depend on where a run "
                       f"goes): {shown}{fix}")


def start(campaign: Campaign, workers: int, scheduler: str | None, timeout: float,
          dashboard: bool = True, no_worker_timeout: float = DEFAULT_NO_WORKER_TIMEOUT,
          note: Note | None = None) -> InProcess | DaskCluster:
    """The backend the options ask for, checked and holding the FMU."""
    if scheduler is None and workers == 0:
        return InProcess(campaign)
    if scheduler is not None:
        client, cluster = connect(scheduler, timeout), None
    else:
        client, cluster = local_cluster(workers, dashboard)
    try:
        check_cluster(client)
        return DaskCluster(client, campaign, cluster, no_worker_timeout, note)
    except BaseException:
        client.close()
        if cluster is not None:
            cluster.close()
        raise
