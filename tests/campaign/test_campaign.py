"""A small campaign gives the same runs.csv, byte for byte, in-process, on a
local cluster of two workers and at a scheduler with a worker started as
separate `dask` processes; and the same across FMI versions."""

import csv
import math
from pathlib import Path

import pytest
from conftest import FMUS, DaskProcesses, campaign, checked, write_campaign

OUTPUTS = ["error_distribution.png", "errors_vs_sea.png", "metadata.json", "runs.csv",
           "runs.parquet", "summary.txt"]


@pytest.fixture(scope="module")
def reference(fmu, tmp_path_factory):
    """The in-process run, without Dask: the file every other run must equal."""
    folder = tmp_path_factory.mktemp("reference")
    path = write_campaign(folder, fmu)
    result = checked(campaign(path, "--workers", "0", "-o", folder / "out"))
    return path, folder / "out", result


def test_in_process_run_writes_a_row_per_run_in_index_order(reference):
    path, out, result = reference
    assert sorted(p.name for p in out.iterdir()) == OUTPUTS
    rows = list(csv.DictReader(open(out / "runs.csv", newline="")))
    assert [int(r["index"]) for r in rows] == list(range(6))
    assert [int(r["seed"]) for r in rows] == list(range(11, 17))
    assert list(rows[0])[:5] == ["index", "seed", "wave_frequency", "wave_amplitude",
                                 "velocityGain[1]"]
    # Two seas per sample point: the varied values repeat, the errors do not.
    assert rows[0]["wave_frequency"] == rows[1]["wave_frequency"]
    assert rows[0]["rms_north_m"] != rows[1]["rms_north_m"]
    for row in rows:
        assert 0.3 <= float(row["wave_frequency"]) <= 0.8
        assert 50.0 <= float(row["velocityGain[1]"]) <= 400.0
        # Reals with 17 significant digits.
        for name in ("wave_amplitude", "rms_heading_deg", "weighted_error"):
            assert row[name] == format(float(row[name]), ".17g")
        rms = [float(row[k]) for k in ("rms_north_m", "rms_east_m", "rms_heading_deg")]
        assert float(row["weighted_error"]) == pytest.approx(
            (rms[0] + 2.0 * rms[1] + 0.5 * rms[2]) / 3.5, rel=1e-15)
        assert all(0 < r < 5 and math.isfinite(r) for r in rms)
    summary = (out / "summary.txt").read_text()
    assert summary in result.stdout and "in this process" in summary
    assert "Sea state wave amplitude 0.5 to 0.833" in summary


def test_parquet_table_and_metadata_describe_the_same_runs(reference, fmu):
    import hashlib
    import json
    import sys

    import numpy as np
    import pandas as pd
    path, out, result = reference
    table = pd.read_parquet(out / "runs.parquet")
    text = pd.read_csv(out / "runs.csv")
    assert list(table.columns) == list(text.columns)
    assert str(table["index"].dtype) == "int64" and str(table["seed"].dtype) == "int64"
    for column in text.columns:
        assert np.array_equal(table[column].to_numpy(), text[column].to_numpy()), column
    meta = json.loads((out / "metadata.json").read_text())
    assert meta["written_by"] == "quaystone campaign"
    assert meta["campaign"]["path"] == str(path)
    assert meta["campaign"]["text"] == path.read_text()
    assert meta["campaign"]["sha256"] == hashlib.sha256(path.read_bytes()).hexdigest()
    assert meta["fmu"]["path"] == str(Path(fmu).resolve())
    assert meta["fmu"]["sha256"] == hashlib.sha256(Path(fmu).read_bytes()).hexdigest()
    assert meta["fmu"]["fmi_version"] in ("1.0", "2.0", "3.0")
    assert meta["versions"]["python"] == ".".join(map(str, sys.version_info[:3]))
    assert meta["versions"]["numpy"] == np.__version__
    assert set(meta["versions"]) >= {"quaystone", "dask", "distributed", "fmpy"}
    assert meta["command"] == ["quaystone", "campaign", str(path), "--workers", "0",
                               "-o", str(out)]
    assert meta["runs"] == 6 and meta["resumed"] == []
    assert meta["started"] < meta["finished"]
    assert meta["cluster"] == "in this process"


def test_local_cluster_of_two_workers_gives_the_same_bytes(reference, tmp_path):
    path, out, _ = reference
    result = checked(campaign(path, "--workers", "2", "--no-dashboard", "-o", tmp_path / "out"))
    assert "a local cluster of 2 worker(s)" in result.stdout
    assert "dashboard" not in result.stdout
    assert (tmp_path / "out" / "runs.csv").read_bytes() == (out / "runs.csv").read_bytes()


def test_scheduler_and_worker_processes_give_the_same_bytes(reference, tmp_path):
    import re
    import urllib.request
    path, out, _ = reference
    dask = DaskProcesses(tmp_path)
    try:
        address = dask.scheduler(dashboard=True)
        dask.worker()
        dask.wait_for_workers(1)
        result = checked(campaign(path, "--scheduler", address, "-o", tmp_path / "out"))
        # The scheduler's dashboard, whose link the campaign prints, serves its
        # pages (bokeh is installed).
        link = re.search(r"Dask dashboard: (http://127\.0\.0\.1:\d+/status)", result.stdout)
        assert link, result.stdout
        with urllib.request.urlopen(link.group(1), timeout=60) as page:
            html = page.read().decode()
        assert page.status == 200 and "Dask needs bokeh" not in html
    finally:
        dask.close()
    assert f"1 worker(s) at {address}" in result.stdout
    assert (tmp_path / "out" / "runs.csv").read_bytes() == (out / "runs.csv").read_bytes()


@pytest.mark.skipif(len(FMUS) < 2, reason="one FMU under test")
def test_every_fmi_version_gives_the_same_bytes(tmp_path):
    files = []
    for i, path in enumerate(FMUS):
        folder = tmp_path / f"fmu{i}"
        folder.mkdir()
        checked(campaign(write_campaign(folder, path), "--workers", "0", "-o", folder / "out"))
        files.append((folder / "out" / "runs.csv").read_bytes())
    assert all(f == files[0] for f in files[1:]), FMUS


GRID = """\
fmu = "{fmu}"
duration = 10.0
seed = 4

[sampling]
method = "grid"

[scenario]
wave_frequency = {{ low = 0.3, high = 0.8, points = 3 }}

[observer]
"velocityGain[1]" = {{ low = 50.0, high = 400.0, points = 2, log = true }}
"""


def test_grid_runs_every_combination_with_the_first_range_slowest(fmu, tmp_path):
    path = tmp_path / "grid.toml"
    path.write_text(GRID.format(fmu=Path(fmu).resolve().as_posix()))
    result = checked(campaign(path, "--workers", "0", "-o", tmp_path / "out"))
    assert "6 runs, grid of 6 points" in result.stdout
    rows = list(csv.DictReader(open(tmp_path / "out" / "runs.csv", newline="")))
    assert [(float(r["wave_frequency"]), float(r["velocityGain[1]"])) for r in rows] == [
        (0.3, 50.0), (0.3, 400.0), (0.3 + 0.5 * 0.5, 50.0), (0.3 + 0.5 * 0.5, 400.0),
        (0.8, 50.0), (0.8, 400.0)]
    assert [int(r["seed"]) for r in rows] == list(range(4, 10))
