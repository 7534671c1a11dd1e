"""Faults: a worker killed in the middle of a campaign, a scheduler that
cannot be reached, and a cluster whose workers run other versions."""

import os
import signal
import subprocess
import sys
import time
from pathlib import Path

from conftest import VERSION, DaskProcesses, campaign, checked, write_campaign
from distributed import Client

from quaystone.campaign import cli, plugin


def test_killed_worker_is_restarted_unpacks_again_and_the_file_is_the_same(fmu, tmp_path):
    # Runs long enough (32 of 400 s) that the first result comes while both
    # workers still hold several tasks, on a busy machine too.
    path = write_campaign(tmp_path, fmu, samples=16, repeats=2, duration=400.0)
    checked(campaign(path, "--workers", "0", "-o", tmp_path / "reference"))

    dask = DaskProcesses(tmp_path)
    # Every run goes to a worker at once (no queue at the scheduler), so the
    # worker killed after the first result still has runs queued on it.
    eager = {"DASK_DISTRIBUTED__SCHEDULER__WORKER_SATURATION": "inf"}
    killed = {}
    try:
        address = dask.scheduler(env=eager)
        dask.worker(label="worker-a")
        dask.worker(label="worker-b")
        dask.wait_for_workers(2)
        observer = Client(address, timeout=30, set_as_default=False)

        def done(job, folder):
            if killed:
                return
            processing = observer.processing()
            victim = max(processing, key=lambda w: len(processing[w]))
            killed["queued"] = len(processing[victim])
            before = _plugin_folder(observer, victim)
            os.kill(observer.run(os.getpid, workers=[victim])[victim], signal.SIGKILL)
            # The nanny starts a new worker process, which sets the plugin up again.
            deadline = time.monotonic() + 60
            after = None
            while after is None and time.monotonic() < deadline:
                time.sleep(0.05)
                new = set(observer.scheduler_info(n_workers=-1)["workers"]) - set(processing)
                after = _plugin_folder(observer, new.pop()) if new else None
            killed.update(before=before, after=after)

        code = cli.main([str(path), "--scheduler", address, "-o", str(tmp_path / "out")],
                        done=done)
        observer.close()
    finally:
        dask.close()
    assert code == 0
    assert killed["queued"] >= 2
    assert killed["after"] is not None, "the nanny did not restart the worker"
    assert killed["after"] != killed["before"]
    assert ((tmp_path / "out" / "runs.csv").read_bytes()
            == (tmp_path / "reference" / "runs.csv").read_bytes())


def _plugin_folder(observer, worker):
    folders = observer.run(plugin.unpacked_folders, workers=[worker])[worker]
    return next(iter(folders.values()), None)


def test_unreachable_scheduler_fails_within_the_timeout_and_writes_nothing(fmu, tmp_path):
    import socket
    with socket.socket() as s:        # a port nobody listens on
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    path = write_campaign(tmp_path, fmu)
    result = campaign(path, "--scheduler", f"tcp://127.0.0.1:{port}", "--connect-timeout", "2",
                      "-o", tmp_path / "out")
    assert result.returncode == 1
    message = result.stderr.strip()
    assert message.startswith("error: cannot reach the Dask scheduler at "
                              f"'tcp://127.0.0.1:{port}' within 2 s"), message
    assert "\n" not in message, message
    assert sorted(p.name for p in tmp_path.iterdir()) == ["small.toml"]
    # Addresses Dask takes but cannot use: one line each, no traceback.
    for address in (f"tls://127.0.0.1:{port}", "inproc://x"):
        result = campaign(path, "--scheduler", address, "--connect-timeout", "1",
                          "-o", tmp_path / "out")
        assert result.returncode == 1
        assert result.stderr.startswith(f"error: cannot reach the Dask scheduler at "
                                        f"'{address}'"), result.stderr
        assert result.stderr.count("\n") == 1, result.stderr
    assert sorted(p.name for p in tmp_path.iterdir()) == ["small.toml"]


def test_mixed_cluster_is_refused(fmu, tmp_path):
    # A worker that sees another version of this package.
    other = tmp_path / "other"
    (other / "quaystone-99.0.0.dist-info").mkdir(parents=True)
    (other / "quaystone-99.0.0.dist-info" / "METADATA").write_text(
        "Metadata-Version: 2.1\nName: quaystone\nVersion: 99.0.0\n")
    path = write_campaign(tmp_path, fmu)
    dask = DaskProcesses(tmp_path)
    try:
        address = dask.scheduler()
        dask.worker(env={"PYTHONPATH": str(other)})
        dask.wait_for_workers(1)
        result = campaign(path, "--scheduler", address, "-o", tmp_path / "out")
    finally:
        dask.close()
    assert result.returncode == 1
    message = result.stderr.strip()
    assert message.startswith("error: refusing a mixed cluster"), message
    assert "quaystone" in message and "99.0.0 on worker tcp://127.0.0.1:" in message
    assert f"install quaystone {VERSION} there" in message, message
    assert not (tmp_path / "out").exists() and not (tmp_path / "out.partial").exists()


def _spawned_workers(pid):
    """The worker processes a local cluster's nannies spawned from `pid`."""
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
            command = (entry / "cmdline").read_bytes()
        except OSError:
            continue
        parent = int(stat.rsplit(")", 1)[1].split()[1])
        if parent == pid and b"spawn_main" in command:
            found.append(int(entry.name))
    return found


def test_kill_storm_fails_once_no_worker_is_left_and_keeps_the_journal(fmu, tmp_path):
    # Every worker the nannies start is killed as soon as it appears, after the
    # first runs: the campaign gives up after --no-worker-timeout, with the
    # journal of what finished, and says what happened and how to go on.
    path = write_campaign(tmp_path, fmu, samples=400, repeats=2, duration=400.0)
    out = tmp_path / "out"
    journal = tmp_path / "out.partial" / "journal"
    p = subprocess.Popen([sys.executable, "-m", "quaystone", "campaign", str(path),
                          "--workers", "2", "--no-worker-timeout", "2", "-o", str(out)],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                         start_new_session=True)
    killed = 0
    try:
        deadline = time.monotonic() + 300
        while time.monotonic() < deadline and p.poll() is None and (
                not journal.exists() or journal.read_bytes().count(b"\nR ") < 2):
            time.sleep(0.02)
        while time.monotonic() < deadline and p.poll() is None:
            for worker in _spawned_workers(p.pid):
                try:
                    os.kill(worker, signal.SIGKILL)
                    killed += 1
                except ProcessLookupError:
                    pass
            time.sleep(0.01)
        stdout, stderr = p.communicate(timeout=120)
    finally:
        if p.poll() is None:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()
    assert killed >= 2
    assert p.returncode == 1, stderr
    assert stderr.startswith("error: the cluster has had no worker for 2 s (the workers keep "
                             "dying, or none is connected); "), stderr
    assert "runs are in the journal" in stderr and "--resume" in stderr
    assert "left the cluster (it died or was stopped)" in stdout
    assert journal.exists() and not out.exists()



def test_a_taken_dask_port_changes_nothing_a_user_sees(fmu, tmp_path):
    # Another Dask cluster or campaign on the machine holds 8787, the
    # scheduler's default HTTP port.
    import socket
    with socket.socket() as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("0.0.0.0", 8787))
            s.listen()
        except OSError:
            pass                        # taken already, which is the case under test
        path = write_campaign(tmp_path, fmu, samples=2, repeats=1)
        result = checked(campaign(path, "--workers", "2", "-o", tmp_path / "out"))
    assert result.stderr == ""
    assert (tmp_path / "out" / "runs.csv").exists()
