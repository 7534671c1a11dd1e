"""--tune: a seeded search whose every file is the same in-process and on a
local cluster, with the best candidate reported beside the defaults on
validation scenarios of their own."""

import csv

import pytest
from conftest import campaign, checked, write_campaign

from quaystone.campaign import cli
from quaystone.errors import Interrupted

TUNE = """
[tune]
training = 2
validation = 3
generations = 2
population = 2
seed = 9
"""
OUTPUTS = ["error_distribution.png", "errors_vs_sea.png", "metadata.json", "runs.csv",
           "runs.parquet", "summary.txt", "tuning.csv", "tuning_progress.png"]


def rows(path):
    return list(csv.DictReader(open(path, newline="")))


@pytest.fixture(scope="module")
def tuned(fmu, tmp_path_factory):
    folder = tmp_path_factory.mktemp("tune")
    path = write_campaign(folder, fmu, duration=30.0, extra=TUNE)
    result = checked(campaign(path, "--tune", "--workers", "0", "-o", folder / "out"))
    return path, folder / "out", result


def test_search_records_every_candidate_and_reports_the_best(tuned):
    _, out, result = tuned
    assert sorted(p.name for p in out.iterdir()) == OUTPUTS
    # scipy's population: 5 candidates (at least 5), the first generation and two more.
    candidates = rows(out / "tuning.csv")
    assert [(int(c["generation"]), int(c["candidate"])) for c in candidates] == [
        (g, c) for g in range(3) for c in range(5)]
    best = min(candidates, key=lambda c: float(c["training_error"]))
    summary = (out / "summary.txt").read_text()
    assert summary in result.stdout
    assert f"training error {float(best['training_error']):.4g}" in summary
    assert f"tuned {float(best['velocityGain[1]']):.6g}" in summary
    assert "default 100 " in summary

    runs = rows(out / "runs.csv")
    assert [int(r["index"]) for r in runs] == list(range(15 * 2 + 2 + 2 * 3))
    training = [r for r in runs if r["set"] == "training"]
    validation = [r for r in runs if r["set"] == "validation"]
    assert len(training) == 32 and len(validation) == 6
    assert {r["seed"] for r in training} == {"11", "12"}
    assert {r["seed"] for r in validation} == {"13", "14", "15"}
    assert [r["settings"] for r in validation] == ["default"] * 3 + ["tuned"] * 3
    assert {r["velocityGain[1]"] for r in validation if r["settings"] == "tuned"} == {
        best["velocityGain[1]"]}
    # A candidate's training error is the mean weighted error of its runs.
    first = [float(r["weighted_error"]) for r in training if r["settings"] == "candidate-0-0"]
    assert float(candidates[0]["training_error"]) == pytest.approx(sum(first) / 2, rel=1e-15)


def test_tuning_on_a_local_cluster_gives_the_same_files(tuned, tmp_path):
    path, out, _ = tuned
    checked(campaign(path, "--tune", "--workers", "2", "-o", tmp_path / "out"))
    for name in ("runs.csv", "tuning.csv"):
        assert (tmp_path / "out" / name).read_bytes() == (out / name).read_bytes(), name


def test_a_tuning_stopped_twice_and_resumed_gives_the_same_files(tuned, tmp_path):
    # The search goes on from the journal: the generations already evaluated
    # come back from it, the rest runs, and every file is the same.
    path, out, _ = tuned
    stops = iter([7, 25])
    at = [next(stops)]

    def stop(job, folder):
        at[0] -= 1
        if at[0] == 0:
            at[0] = next(stops, -1)
            raise Interrupted()
    target = tmp_path / "out"
    args = [str(path), "--tune", "--workers", "0", "-o", str(target)]
    assert cli.main(args, done=stop) == 130
    assert cli.main([*args, "--resume"], done=stop) == 130
    assert cli.main([*args, "--resume"], done=stop) == 0
    for name in ("runs.csv", "tuning.csv"):
        assert (target / name).read_bytes() == (out / name).read_bytes(), name
    # The summary's replay commands name each campaign's own directory.
    assert (target / "summary.txt").read_text().replace(str(target), "DIR") == \
        (out / "summary.txt").read_text().replace(str(out), "DIR")
    assert not (tmp_path / "out.partial").exists()
