"""Nothing finished is lost: a campaign stopped by SIGINT, then by SIGTERM,
then killed with SIGKILL, each time resumed with --resume, ends with the
runs.csv of an uninterrupted run byte for byte; its output directory holds
the earlier campaign's files, unchanged, until the new ones replace them
all at once."""

import os
import signal
import subprocess
import sys
import time

import pytest
from conftest import campaign, checked, write_campaign

EARLIER = ["error_distribution.png", "errors_vs_sea.png", "metadata.json", "runs.csv",
           "runs.parquet", "summary.txt", "tuning.csv", "tuning_progress.png"]


def snapshot(folder):
    return {p.name: p.read_bytes() for p in sorted(folder.iterdir())}


def start(path, out, *extra):
    return subprocess.Popen([sys.executable, "-m", "quaystone", "campaign", str(path),
                             "--workers", "2", "--progress-interval", "0", "-o", str(out),
                             *extra],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            start_new_session=True)


def runs_in(journal):
    try:
        return journal.read_bytes().count(b"\nR ")
    except FileNotFoundError:
        return 0


def stop_after(p, journal, runs, signum, group):
    """Sends the signal once the journal holds `runs` runs; returns the output."""
    try:
        deadline = time.monotonic() + 300
        while time.monotonic() < deadline and p.poll() is None and runs_in(journal) < runs:
            time.sleep(0.01)
        assert p.poll() is None, "the campaign ended before it could be stopped"
        (os.killpg if group else os.kill)(p.pid, signum)
        out, err = p.communicate(timeout=120)
    finally:
        if p.poll() is None:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()
    if signum == signal.SIGKILL:            # its workers go with it
        try:
            os.killpg(p.pid, 0)
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline:
                os.killpg(p.pid, 0)
                time.sleep(0.1)
            pytest.fail("the workers of a killed campaign outlived it")
        except ProcessLookupError:
            pass
    return out, err


def test_stopped_three_ways_and_resumed_gives_the_uninterrupted_bytes(fmu, tmp_path):
    path = write_campaign(tmp_path, fmu, samples=512, repeats=2, duration=60.0)
    reference = tmp_path / "reference"
    checked(campaign(path, "--workers", "0", "-o", reference))
    # The output directory holds an earlier tuning run's files.
    out = tmp_path / "out"
    out.mkdir()
    for name in EARLIER:
        (out / name).write_bytes(b"earlier " + name.encode())
    earlier = snapshot(out)
    journal = tmp_path / "out.partial" / "journal"

    # Ctrl-C in a terminal signals the whole process group.
    stdout, stderr = stop_after(start(path, out), journal, 100, signal.SIGINT, group=True)
    lines = stderr.splitlines()
    assert len(lines) == 1 and lines[0].startswith("stopped by Ctrl-C (SIGINT); "), stderr
    assert f"runs are in the journal '{journal}'; go on with: quaystone campaign" in lines[0]
    assert lines[0].endswith(" --resume")
    assert stdout.splitlines()[0].startswith(f"Quaystone campaign '{path}': 1024 runs of 60 s")
    assert "Dask dashboard: http://127.0.0.1:" in stdout
    assert snapshot(out) == earlier
    first = runs_in(journal)
    assert 100 <= first < 1024

    # SIGTERM, as `kill` sends it, to the campaign alone.
    p = start(path, out, "--resume")
    stdout, stderr = stop_after(p, journal, first + 300, signal.SIGTERM, group=False)
    assert p.returncode == 143, stderr
    assert stderr.startswith("stopped by SIGTERM; "), stderr
    assert f"Resuming: {first} of 1024 runs are in the journal" in stdout
    # Plain progress lines, as the output is not a terminal.
    progress = [line for line in stdout.splitlines() if line.startswith("runs: ")]
    assert progress and all(" runs/s, ETA " in line and "/1024 (" in line for line in progress)
    assert snapshot(out) == earlier
    second = runs_in(journal)
    assert second >= first + 300

    # SIGKILL: no handler runs; the journal has every run that finished.
    p = start(path, out, "--resume")
    stop_after(p, journal, second + 200, signal.SIGKILL, group=False)
    assert p.returncode == -signal.SIGKILL
    assert snapshot(out) == earlier
    assert runs_in(journal) >= second + 200

    result = checked(campaign(path, "--workers", "2", "--resume", "-o", out))
    assert "Resuming: " in result.stdout
    assert sorted(snapshot(out)) == ["error_distribution.png", "errors_vs_sea.png",
                                     "metadata.json", "runs.csv", "runs.parquet", "summary.txt"]
    assert (out / "runs.csv").read_bytes() == (reference / "runs.csv").read_bytes()
    assert (out / "summary.txt").read_text().replace("a local cluster of 2 worker(s)", "X") \
        .replace(str(out), "DIR") == \
        (reference / "summary.txt").read_text().replace("in this process", "X") \
        .replace(str(reference), "DIR")
    assert not (tmp_path / "out.partial").exists()
    # Resumed once more, there is nothing left to do.
    done = snapshot(out)
    again = checked(campaign(path, "--workers", "0", "--resume", "-o", out))
    assert again.stdout == f"The campaign in '{out}' is complete; nothing to resume.\n"
    assert snapshot(out) == done
