"""What the campaign tests share: the FMUs under test, small campaign files,
the command line, and Dask schedulers and workers started as the `dask`
commands a user would type, on 127.0.0.1.

The build passes its paths through the environment (tests/campaign/CMakeLists.txt).
"""

import json
import os
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

FMUS = [p for p in os.environ.get("QUAYSTONE_CAMPAIGN_FMUS", "").split(os.pathsep) if p]
VERSION = os.environ.get("QUAYSTONE_VERSION", "")
VENV_BIN = Path(sys.executable).parent


def fmu_id(path):
    return Path(path).name


@pytest.fixture(scope="session", params=FMUS or [None], ids=fmu_id if FMUS else None)
def fmu(request):
    if request.param is None or not os.path.isfile(request.param):
        pytest.fail(f"no FMU at {request.param!r}: set QUAYSTONE_CAMPAIGN_FMUS "
                    "(the build does, in tests/campaign/CMakeLists.txt)")
    return request.param


SMALL = """\
fmu = "{fmu}"
duration = {duration}
seed = 11

[sampling]
method = "sobol"
samples = {samples}
seed = 5
repeats = {repeats}

[errors]
start = 20.0
weights = {{ north = 1.0, east = 2.0, heading = 0.5 }}

[scenario]
wave_frequency = {{ low = 0.3, high = 0.8 }}
wave_amplitude = {{ low = 0.5, high = 1.5 }}
turn = -20.0

[observer]
"velocityGain[1]" = {{ low = 50.0, high = 400.0, log = true }}
"waveFrequency[2]" = 0.45
{extra}"""


def write_campaign(folder, fmu, samples=3, repeats=2, duration=60.0, extra="", name="small.toml"):
    path = Path(folder) / name
    path.write_text(SMALL.format(fmu=Path(fmu).resolve().as_posix(), samples=samples,
                                 repeats=repeats, duration=duration, extra=extra))
    return path


@pytest.fixture(scope="session")
def vessel():
    """The packaged vessel FMU, unpacked."""
    from quaystone import fmu as fmu_layer
    from quaystone import lockstep, packaged, truth
    path = packaged.fmu(truth.VESSEL_FMU)
    if path is None:
        pytest.fail("no packaged vessel FMU (the build copies it into the package)")
    unpacked = fmu_layer.Fmu.unpack(str(path), lockstep.read_vessel(str(path)),
                                    instance_name="vessel")
    yield unpacked
    unpacked.close()


def truth_of(vessel, observer, duration, seed, sea=None):
    """The vessel's truth of a run of the campaign's scenario family ({quantity:
    value}; the manoeuvre's phases as fractions of the duration), as the
    signals to feed the observer alone."""
    from quaystone import lockstep
    from quaystone.campaign import ranges
    parameters = ranges.vessel_parameters(sea or {}, duration, seed, vessel.layout)
    truth, _ = lockstep.run(vessel, observer, lockstep.steps_of(duration), parameters)
    return truth


def campaign(*args, timeout=240, cwd=None):
    """The campaign command as a user runs it."""
    return subprocess.run([sys.executable, "-m", "quaystone", "campaign", *map(str, args)],
                          capture_output=True, text=True, timeout=timeout, cwd=cwd)


def checked(result):
    assert result.returncode == 0, result.stderr
    return result


class DaskProcesses:
    """A scheduler and workers, each a `dask` command in its own process group."""

    def __init__(self, folder):
        self.folder = Path(folder)
        self.processes = []
        self.address = None

    def scheduler(self, env=None, dashboard=False):
        scheduler_file = self.folder / "scheduler.json"
        http = ["--dashboard-address", "127.0.0.1:0"] if dashboard else ["--no-dashboard"]
        self._start(["scheduler", "--host", "127.0.0.1", "--port", "0", *http,
                     "--scheduler-file", str(scheduler_file)], "scheduler", env)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            if scheduler_file.exists():
                try:
                    self.address = json.loads(scheduler_file.read_text())["address"]
                    return self.address
                except (ValueError, KeyError):
                    pass
            time.sleep(0.1)
        raise RuntimeError("the dask scheduler did not start")

    def worker(self, env=None, label="worker"):
        self._start(["worker", self.address, "--host", "127.0.0.1", "--nworkers", "1",
                     "--nthreads", "1", "--no-dashboard",
                     "--local-directory", str(self.folder / label)], label, env)

    def wait_for_workers(self, count, timeout=60):
        from distributed import Client
        with Client(self.address, timeout=30, set_as_default=False) as client:
            client.wait_for_workers(count, timeout=timeout)

    def _start(self, args, label, env):
        log = open(self.folder / f"{label}.log", "w")
        environment = dict(os.environ, **(env or {}))
        self.processes.append(subprocess.Popen(
            [str(VENV_BIN / "dask"), *args], stdout=log, stderr=subprocess.STDOUT,
            env=environment, start_new_session=True))
        log.close()

    def close(self):
        for p in reversed(self.processes):
            if p.poll() is None:
                os.killpg(p.pid, signal.SIGTERM)
        for p in reversed(self.processes):
            try:
                p.wait(timeout=20)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()


@pytest.fixture
def dask_processes(tmp_path):
    processes = DaskProcesses(tmp_path)
    yield processes
    processes.close()
