"""One campaign's run: the runs go through the journal (those it holds are
not run again), the progress shows them, and the record of what produced
the results (metadata.json) and the Parquet table are made here."""

import json
import platform
import sys
from collections.abc import Callable, Sequence
from dataclasses import dataclass
from datetime import UTC, datetime
from pathlib import Path
from typing import Any

from .. import __version__
from ..errors import RunError
from ..progress import Bar
from ..signals import Signals
from .cluster import DaskCluster, InProcess
from .config import Campaign
from .journal import Journal
from .runs import Job

# The user's hook after each run (tests): done(job, folder of the unpacked FMU).
Hook = Callable[[Job, str], None]


def now() -> str:
    return datetime.now(UTC).isoformat(timespec="microseconds")


@dataclass
class Runner:
    """Looks like a backend to the campaign and the tuning: map(jobs)."""
    backend: InProcess | DaskCluster
    journal: Journal
    bar: Bar
    signals: Signals
    hook: Hook | None = None

    @property
    def plugin(self) -> str:
        return self.backend.plugin

    @property
    def workers(self) -> int:
        return self.backend.workers

    def map(self, jobs: Sequence[Job], done: object = None) -> list[tuple[float, ...]]:
        known = self.journal.results
        for job in jobs:
            if job.index in known and known[job.index][0] != job.seed:
                raise RunError(f"the journal '{self.journal.path}' holds run {job.index} with "
                               f"seed {known[job.index][0]}, not {job.seed}: it is not this "
                               "campaign's")
        todo = [job for job in jobs if job.index not in known]
        if todo:
            self.backend.map(todo, self._finished)
        return [known[job.index][1] for job in jobs]

    def _finished(self, job: Job, row: tuple[float, ...], folder: str) -> None:
        self.journal.append(job.index, job.seed, row)
        self.bar.update(len(self.journal.results))
        if self.hook is not None:
            self.hook(job, folder)
        self.signals.check()


def file_sha256(path: Path) -> str:
    import hashlib
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def identity(campaign: Campaign, options: dict[str, Any], runs: int) -> dict[str, Any]:
    """What a journal must match to be resumed: the campaign file's bytes,
    the observer FMU's, the vessel FMU's and the options that change the runs."""
    return {"campaign_sha256": campaign.sha256, "fmu_sha256": file_sha256(campaign.fmu),
            "vessel_sha256": file_sha256(campaign.vessel), "options": options, "runs": runs}


def earlier_truth(header: dict[str, Any]) -> bool:
    """Whether a journal or a record is of a campaign before the vessel FMU."""
    return bool(header) and "vessel_sha256" not in header


def mismatch(header: dict[str, Any], wanted: dict[str, Any]) -> str | None:
    """Why a journal is not this campaign's, or None."""
    if earlier_truth(header):
        return ("a campaign whose truth was the Python simulator of quaystone 0.2, which "
                "the vessel FMU replaced: its runs cannot be mixed with the vessel's")
    if header.get("campaign_sha256") != wanted["campaign_sha256"]:
        return (f"another campaign file (then '{header.get('campaign')}', SHA-256 "
                f"{str(header.get('campaign_sha256'))[:12]}…)")
    if header.get("fmu_sha256") != wanted["fmu_sha256"]:
        return (f"an FMU with another SHA-256 ({str(header.get('fmu_sha256'))[:12]}… there, "
                f"{wanted['fmu_sha256'][:12]}… now)")
    if header.get("vessel_sha256") != wanted["vessel_sha256"]:
        return (f"a vessel FMU with another SHA-256 ({str(header.get('vessel_sha256'))[:12]}… "
                f"there, {wanted['vessel_sha256'][:12]}… now)")
    if header.get("options") != wanted["options"] or header.get("runs") != wanted["runs"]:
        given = ", ".join(f"{k} {v}" for k, v in sorted(header.get("options", {}).items()))
        return f"the same file with other options ({given})"
    return None


def versions() -> dict[str, str]:
    from importlib.metadata import PackageNotFoundError, version
    found = {"quaystone": __version__, "python": platform.python_version()}
    for name in ("dask", "distributed", "numpy", "fmpy", "scipy", "pyarrow"):
        try:
            found[name] = version(name)
        except PackageNotFoundError:
            found[name] = "missing"
    return found


def metadata(campaign: Campaign, journal: Journal, backend_text: str,
             finished: str) -> dict[str, Any]:
    header = journal.header
    return {
        "written_by": "quaystone campaign",
        "run_id": header["run_id"],
        "campaign": {"path": header["campaign"], "resolved": str(campaign.path.resolve()),
                     "sha256": campaign.sha256,
                     "text": campaign.text.decode("utf-8")},
        "fmu": {"path": str(campaign.fmu), "sha256": header["fmu_sha256"],
                "fmi_version": campaign.description.fmiVersion,
                "model_name": campaign.description.modelName,
                "guid": campaign.description.guid},
        "vessel": {"path": str(campaign.vessel), "sha256": header["vessel_sha256"],
                   "model_name": campaign.vessel_description.modelName,
                   "guid": campaign.vessel_description.guid},
        "options": header["options"],
        "runs": header["runs"],
        "cluster": backend_text,
        "versions": versions(),
        "platform": {"system": platform.system(), "machine": platform.machine()},
        "command": header["command"],
        "started": journal.sessions[0],
        "resumed": journal.sessions[1:],
        "finished": finished,
    }


def write_metadata(path: Path, data: dict[str, Any]) -> None:
    path.write_text(json.dumps(data, indent=2, ensure_ascii=False) + "\n", encoding="utf-8")


def write_parquet(path: Path, names: Sequence[str], lines: Sequence[Any]) -> None:
    """runs.csv as a typed table: whole numbers as int64, text as strings,
    reals as float64 (the same doubles as the CSV's 17 digits)."""
    import pyarrow as pa
    import pyarrow.parquet as pq
    rows = [[*lead, *values, *results] for lead, values, results in lines]
    columns = list(zip(*rows)) if rows else [() for _ in names]
    arrays = []
    for column in columns:
        if column and all(isinstance(v, str) for v in column):
            arrays.append(pa.array(column, pa.string()))
        elif column and all(isinstance(v, int) and not isinstance(v, bool) for v in column):
            arrays.append(pa.array(column, pa.int64()))
        else:
            arrays.append(pa.array([float(v) for v in column], pa.float64()))
    pq.write_table(pa.Table.from_arrays(arrays, names=list(names)), path,
                   compression="zstd")


def command_line() -> list[str]:
    return [Path(sys.argv[0]).name, *sys.argv[1:]]
