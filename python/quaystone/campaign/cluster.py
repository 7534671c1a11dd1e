"""Where the runs execute: in this process, on a local Dask cluster, or on an
existing one (the worker side is in plugin.py)."""

import hashlib
import logging

from .. import fmu as fmu_layer
from ..errors import RunError
from . import runs

# Packages whose versions change results or the way runs travel; Dask adds its own.
PACKAGES = ("quaystone", "fmpy", "numpy", "numba", "llvmlite", "scipy")
PLATFORM = ("OS", "machine", "python-bits", "byteorder")
# Runs per task: up to 8, to spread Dask's fixed cost per task (some ms of the
# worker's event loop) over several runs; fewer towards the end, so that the
# workers run out of work together.
MAX_CHUNK = 8
# Dask's nanny starts workers with MALLOC_TRIM_THRESHOLD_=65536, which makes
# glibc hand back and map again the few MB every run allocates: 8 % of a run.
NANNY_ENVIRONMENT = {"distributed.nanny.pre-spawn-environ.MALLOC_TRIM_THRESHOLD_": None}
# The scheduler serves HTTP even without a dashboard, by default on port 8787:
# with a second campaign or any Dask cluster on this machine it warned that the
# port was taken. Any free port on the loopback address, and no dashboard.
NO_DASHBOARD = {"dashboard": False, "dashboard_address": "127.0.0.1:0"}


class InProcess:
    """Runs one after the other in this process, without Dask."""
    workers = 0
    plugin = ""

    def __init__(self, campaign):
        self.fmu = fmu_layer.Fmu.unpack(str(campaign.fmu), campaign.description,
                                        instance_name=runs.INSTANCE_NAME)

    def map(self, jobs, done=None):
        results = []
        for job in jobs:
            results.append(runs.evaluate(job, self.fmu))
            if done is not None:
                done(job, self.fmu.unzipdir)
        return results

    def close(self):
        self.fmu.close()


class DaskCluster:
    """Runs as Dask tasks on the client's cluster."""

    def __init__(self, client, campaign, cluster=None):
        self.client = client
        self.cluster = cluster
        self.workers = len(client.scheduler_info(n_workers=-1)["workers"])
        data = campaign.fmu.read_bytes()
        from .plugin import PLUGIN_PREFIX, FmuPlugin
        self.plugin = PLUGIN_PREFIX + hashlib.sha256(data).hexdigest()[:16]
        plugin = FmuPlugin(self.plugin, data, campaign.fmu.name)
        try:
            client.register_plugin(plugin, name=self.plugin)
        except Exception as e:
            raise RunError(f"a worker cannot use the FMU: {e}") from None

    def map(self, jobs, done=None):
        from distributed import as_completed
        from .plugin import run_on_worker
        jobs = list(jobs)
        chunks = _chunks(jobs, self.workers)
        futures = self.client.map(run_on_worker, chunks, pure=False)
        first, start = {}, 0
        for future, chunk in zip(futures, chunks):
            first[future.key] = start
            start += len(chunk)
        results = [None] * len(jobs)
        try:
            for future, (folder, rows) in as_completed(futures, loop=self.client.loop,
                                                       with_results=True):
                for i, row in enumerate(rows, first[future.key]):
                    results[i] = row
                    if done is not None:
                        done(jobs[i], folder)
        except RunError as e:
            raise RunError(f"a run failed: {e}") from None
        except Exception as e:
            raise RunError(_task_failure(e)) from None
        finally:
            self.client.cancel([f for f in futures if not f.done()])
        return results

    def close(self):
        try:
            self.client.unregister_worker_plugin(self.plugin)
        except Exception:
            pass
        self.client.close()
        if self.cluster is not None:
            self.cluster.close()


def _chunks(jobs, workers):
    """Consecutive runs in tasks of a size that shrinks as the work runs out
    (a half of what is left per worker, at most MAX_CHUNK)."""
    chunks, i = [], 0
    while i < len(jobs):
        size = max(1, min(MAX_CHUNK, (len(jobs) - i) // (2 * max(workers, 1))))
        chunks.append(tuple(jobs[i:i + size]))
        i += size
    return chunks


def _task_failure(error):
    from distributed import KilledWorker
    if isinstance(error, KilledWorker):
        return (f"a run was lost: every worker that ran it died ({error}); Dask gives up "
                "after distributed.scheduler.allowed-failures deaths")
    return f"a run failed: {type(error).__name__}: {error}"


def local_cluster(workers):
    import dask
    from distributed import Client, LocalCluster
    try:
        with dask.config.set(NANNY_ENVIRONMENT):
            cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                   host="127.0.0.1", dashboard_address=None,
                                   scheduler_kwargs=NO_DASHBOARD,
                                   silence_logs=logging.CRITICAL,
                                   preload=["quaystone.campaign.local_worker"])
    except Exception as e:
        raise RunError(f"cannot start a local Dask cluster of {workers} workers: {e}") from None
    return Client(cluster, set_as_default=False), cluster


def connect(address, timeout):
    """A client of an existing cluster with at least one worker."""
    from distributed import Client
    try:
        client = Client(address, timeout=timeout, set_as_default=False)
    except Exception as e:
        raise RunError(f"cannot reach the Dask scheduler at '{address}' within "
                       f"{timeout:g} s: {e}") from None
    try:
        client.wait_for_workers(1, timeout=timeout)
    except Exception:
        client.close()
        raise RunError(f"the Dask scheduler at '{address}' has no workers "
                       f"(none came within {timeout:g} s)") from None
    return client


def check_cluster(client):
    """Refuses workers whose platform or package versions differ from this
    process's, since their results could differ in the last bit."""
    from distributed.versions import scheduler_relevant_packages
    versions = client.get_versions(packages=list(PACKAGES))
    here = versions["client"]
    places = [("the scheduler", versions["scheduler"], scheduler_relevant_packages)]
    places += [(f"worker {address}", info, None)
               for address, info in sorted(versions["workers"].items())]
    problems = []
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
    if problems:
        shown = "; ".join(problems[:4]) + (f"; and {len(problems) - 4} more"
                                           if len(problems) > 4 else "")
        raise RunError(f"refusing a mixed cluster (results must not depend on where a run "
                       f"goes): {shown}")


def start(campaign, workers, scheduler, timeout):
    """The backend the options ask for, checked and holding the FMU."""
    if scheduler is None and workers == 0:
        return InProcess(campaign)
    if scheduler is not None:
        client, cluster = connect(scheduler, timeout), None
    else:
        client, cluster = local_cluster(workers)
    try:
        check_cluster(client)
        return DaskCluster(client, campaign, cluster)
    except BaseException:
        client.close()
        if cluster is not None:
            cluster.close()
        raise
