"""Faults: a worker killed in the middle of a campaign, a scheduler that
cannot be reached, and a cluster whose workers run other versions."""

import os
import signal
import time

from conftest import DaskProcesses, campaign, checked, write_campaign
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
    start = time.monotonic()
    result = campaign(path, "--scheduler", f"tcp://127.0.0.1:{port}", "--connect-timeout", "2",
                      "-o", tmp_path / "out")
    assert time.monotonic() - start < 30
    assert result.returncode == 1
    message = result.stderr.strip()
    assert message.startswith("error: cannot reach the Dask scheduler at "
                              f"'tcp://127.0.0.1:{port}' within 2 s"), message
    assert result.stdout == ""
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
    assert not (tmp_path / "out").exists()


def test_ctrl_c_stops_a_local_cluster_with_one_line_and_writes_nothing(fmu, tmp_path):
    import subprocess
    import sys
    # Long enough (2000 runs of 400 s on two workers) that it is still running
    # when the interrupt comes.
    path = write_campaign(tmp_path, fmu, samples=1000, repeats=2, duration=400.0)
    scratch = tmp_path / "scratch"      # where the workers unpack the FMU
    scratch.mkdir()
    p = subprocess.Popen([sys.executable, "-m", "quaystone", "campaign", str(path),
                          "--workers", "2", "-o", str(tmp_path / "out")],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                         env=dict(os.environ, TMPDIR=str(scratch)), start_new_session=True)
    try:
        # Ctrl-C in a terminal signals the whole process group: the campaign
        # and its local workers alike. Send it once both workers have unpacked
        # the FMU, so they are running.
        deadline = time.monotonic() + 120
        while (time.monotonic() < deadline and p.poll() is None
               and len(list(scratch.glob("**/quaystone-*"))) < 2):
            time.sleep(0.1)
        time.sleep(0.5)
        os.killpg(p.pid, signal.SIGINT)
        out, err = p.communicate(timeout=120)
    finally:
        if p.poll() is None:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()
    # 130; death by SIGINT itself after the line is written was seen about
    # one run in ten before the interrupt was kept (none in 35 since), and a
    # shell reports both as 130.
    assert p.returncode in (130, -signal.SIGINT), err
    assert err == "interrupted; nothing written\n"
    assert out == ""
    assert not (tmp_path / "out").exists()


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
