"""The worker side of a campaign on Dask.

The observer FMU and the vessel FMU travel to the workers as bytes inside a
worker plugin (no shared file system needed); each worker process unpacks
them once, when the plugin is set up, and every run on that worker uses
those copies. A worker that dies is
restarted by its nanny, sets the plugin up again (so it unpacks again), and
the scheduler hands its runs to the workers that are alive.
"""

import os
import shutil
import tempfile
from collections.abc import Sequence
from typing import Any

from distributed import get_worker
from distributed.diagnostics.plugin import WorkerPlugin

from .. import fmu as fmu_layer
from .. import lockstep
from ..errors import InputError, RunError
from . import runs

# Names of this package's worker plugins; one per pair of FMUs, by their hashes.
PLUGIN_PREFIX = "quaystone-fmu-"
# The worker's statistical profiler samples the running task every 10 ms,
# which costs a pure-Python run about a fifth of its time.
PROFILER = ("profile", "profile-cycle")


class FmuPlugin(WorkerPlugin):
    """Carries the bytes of the observer FMU and of the vessel FMU; unpacks
    them once per worker process."""

    def __init__(self, name: str, data: bytes, filename: str, vessel: bytes,
                 vessel_filename: str) -> None:
        self.name = name
        self.data = data
        self.filename = filename
        self.vessel_data = vessel
        self.vessel_filename = vessel_filename
        self.folder: str | None = None
        self.fmu: fmu_layer.Fmu | None = None
        self.vessel: fmu_layer.Fmu | None = None
        self.profiler: list[Any] = []

    def _unpack(self, folder: str, filename: str, data: bytes, read: Any,
                instance_name: str) -> fmu_layer.Fmu:
        path = os.path.join(folder, filename)
        with open(path, "wb") as f:
            f.write(data)
        try:
            description = read(path)
        except InputError as e:
            raise RunError(str(e)) from None
        return fmu_layer.Fmu.unpack(path, description, directory=folder,
                                    instance_name=instance_name)

    def setup(self, worker: Any) -> None:
        folder = self.folder = tempfile.mkdtemp(prefix="quaystone-", dir=worker.local_directory)
        self.fmu = self._unpack(folder, self.filename, self.data, fmu_layer.read_description,
                                runs.INSTANCE_NAME)
        vessel_folder = os.path.join(folder, "vessel")
        os.mkdir(vessel_folder)
        self.vessel = self._unpack(vessel_folder, self.vessel_filename, self.vessel_data,
                                   lockstep.read_vessel, runs.VESSEL_INSTANCE_NAME)
        self.profiler = [worker.periodic_callbacks[name] for name in PROFILER
                         if name in worker.periodic_callbacks]
        for callback in self.profiler:
            callback.stop()

    def teardown(self, worker: Any) -> None:
        for callback in self.profiler:
            callback.start()
        for fmu in (self.fmu, self.vessel):
            if fmu is not None:
                fmu.close()
        if self.folder is not None:
            shutil.rmtree(self.folder, ignore_errors=True)


def run_on_worker(jobs: Sequence[runs.Job]) -> tuple[str, list[tuple[float, ...]]]:
    """The task: a few runs on the worker's unpacked FMU. Returns the folder
    the FMU was unpacked to (one per worker process) and the result rows."""
    plugin = get_worker().plugins.get(jobs[0].plugin)
    if not isinstance(plugin, FmuPlugin) or plugin.fmu is None or plugin.vessel is None:
        raise RunError("this worker holds no unpacked FMU for the campaign")
    fmu, vessel = plugin.fmu, plugin.vessel
    return fmu.unzipdir, [runs.evaluate(job, fmu, vessel) for job in jobs]


def unpacked_folders(dask_worker: Any) -> dict[str, str]:
    """{plugin name: folder} of the FMUs a worker holds unpacked (for client.run)."""
    return {name: plugin.fmu.unzipdir for name, plugin in dask_worker.plugins.items()
            if isinstance(plugin, FmuPlugin) and plugin.fmu is not None}
