"""`quaystone demo --campaign DIR --run K` runs a campaign's run again from
its output directory and gets the row's RMS errors bit for bit, for
campaigns and tunings; the commands the summary names for the worst runs
work as printed; an FMU that changed is refused unless --fmu names one."""

import csv
import os
import shlex
import shutil
import subprocess
import sys

import pytest
from conftest import campaign, checked, write_campaign

from quaystone.campaign.runs import RESULTS

TUNE = """
[tune]
training = 2
validation = 2
generations = 1
population = 1
seed = 4
"""


def demo(*args, cwd=None):
    return subprocess.run([sys.executable, "-m", "quaystone", "demo", *map(str, args)],
                          capture_output=True, text=True, timeout=240, cwd=cwd)


def rows(path):
    return {row["index"]: row for row in csv.DictReader(open(path, newline=""))}


def replayed_errors(summary):
    """The RMS errors of a replay's summary, as the texts it printed."""
    lines = summary.splitlines()
    at = next(i for i, line in enumerate(lines) if "as the campaign counts them" in line)
    return {line.split()[0]: line.split()[1] for line in lines[at + 1:at + 1 + len(RESULTS)]}


@pytest.fixture(scope="module")
def finished(fmu, tmp_path_factory):
    """A small campaign on a copy of the FMU, which a test may replace."""
    folder = tmp_path_factory.mktemp("replay")
    copy = folder / "observer.fmu"
    shutil.copyfile(fmu, copy)
    path = write_campaign(folder, copy, samples=3, repeats=2, duration=60.0)
    result = checked(campaign(path, "--workers", "0", "-o", folder / "out"))
    return folder, result


@pytest.mark.parametrize("index", ["0", "3", "5"])
def test_a_replay_gives_the_rows_errors_bit_for_bit(finished, index, tmp_path):
    folder, _ = finished
    result = demo("--campaign", folder / "out", "--run", index, "-o", tmp_path / "run")
    assert result.returncode == 0, result.stderr
    assert result.stderr == ""
    row = rows(folder / "out" / "runs.csv")[index]
    summary = (tmp_path / "run" / "summary.txt").read_text()
    assert "the same bits as recorded" in summary
    assert {k: float(v) for k, v in replayed_errors(summary).items()} == \
        {k: float(row[k]) for k in RESULTS}
    assert f"run {index} of small.toml: 60 s, seed {row['seed']}" in summary
    header = (tmp_path / "run" / "quaystone_demo.csv").read_text().splitlines()[0].split(",")
    assert header[-12:-6] == ["true_force_north", "true_force_east", "true_moment_yaw",
                              "true_wave_north", "true_wave_east", "true_wave_heading"]
    assert header[-6:] == ["estimated_bias_north", "estimated_bias_east", "estimated_bias_yaw",
                           "estimated_wave_north", "estimated_wave_east",
                           "estimated_wave_heading"]


def test_the_summarys_worst_runs_replay_as_printed(finished, tmp_path):
    folder, result = finished
    summary = (folder / "out" / "summary.txt").read_text()
    assert summary in result.stdout
    commands = [line.strip() for line in summary.splitlines()
                if line.strip().startswith("quaystone demo --campaign")]
    assert len(commands) == 5
    weighted = {k: float(r["weighted_error"]) for k, r in rows(folder / "out" / "runs.csv").items()}
    listed = [shlex.split(c)[shlex.split(c).index("--run") + 1] for c in commands]
    assert listed == sorted(weighted, key=lambda k: -weighted[k])[:5]
    words = shlex.split(commands[0])
    assert words[:2] == ["quaystone", "demo"]
    again = subprocess.run([sys.executable, "-m", "quaystone", *words[1:]], cwd=tmp_path,
                           capture_output=True, text=True, timeout=240)
    assert again.returncode == 0, again.stderr
    assert "the same bits as recorded" in (tmp_path / f"run-{listed[0]}" / "summary.txt").read_text()


def test_a_tunings_runs_replay_bit_for_bit(fmu, tmp_path):
    path = write_campaign(tmp_path, fmu, duration=30.0, extra=TUNE)
    checked(campaign(path, "--tune", "--workers", "0", "-o", tmp_path / "out"))
    table = rows(tmp_path / "out" / "runs.csv")
    tuned = next(k for k, r in table.items() if r["settings"] == "tuned")
    candidate = next(k for k, r in table.items() if r["settings"].startswith("candidate"))
    for index in (tuned, candidate):
        result = demo("--campaign", tmp_path / "out", "--run", index, "-o", tmp_path / index)
        assert result.returncode == 0, result.stderr
        summary = (tmp_path / index / "summary.txt").read_text()
        assert "the same bits as recorded" in summary
        assert f"({table[index]['set']}, {table[index]['settings']})" in summary
    summary = (tmp_path / "out" / "summary.txt").read_text()
    block = summary[summary.index("[observer]"):].splitlines()[1]
    name, value = (part.strip() for part in block.split("="))
    assert name == '"velocityGain[1]"'
    assert float(value) == float(table[tuned]["velocityGain[1]"])


def test_a_changed_fmu_is_refused_unless_named(fmu, tmp_path):
    copy = tmp_path / "observer.fmu"
    shutil.copyfile(fmu, copy)
    path = write_campaign(tmp_path, copy, samples=1, repeats=1, duration=30.0)
    checked(campaign(path, "--workers", "0", "-o", tmp_path / "out"))
    folder, name = os.path.split(fmu)
    other = os.path.join(folder, next(p for p in sorted(os.listdir(folder))
                                      if p.endswith(".fmu") and p != name))
    shutil.copyfile(other, copy)            # another FMI version of the same observer
    refused = demo("--campaign", tmp_path / "out", "--run", "0", "-o", tmp_path / "refused")
    assert refused.returncode == 2
    assert f"the FMU '{copy}' is not the one the campaign ran" in refused.stderr
    assert "give --fmu PATH" in refused.stderr
    assert not (tmp_path / "refused").exists()
    named = demo("--campaign", tmp_path / "out", "--run", "0", "--fmu", copy,
                 "-o", tmp_path / "named")
    assert named.returncode == 0, named.stderr
    assert "is not the one the campaign ran" in named.stderr
    # Every FMI version gives the same bits, so even this one agrees.
    assert "the same bits as recorded" in (tmp_path / "named" / "summary.txt").read_text()
    copy.unlink()
    gone = demo("--campaign", tmp_path / "out", "--run", "0", "-o", tmp_path / "gone")
    assert gone.returncode == 2 and "is not there any more" in gone.stderr


@pytest.mark.parametrize("args,message", [
    (["--run", "0"], "--campaign DIR and --run K go together"),
    (["--campaign", "{out}"], "--campaign DIR and --run K go together"),
    (["--campaign", "{out}", "--run", "0", "--seed", "3"], "would change the run"),
    (["--campaign", "{out}", "--run", "0", "mass=2e6"], "would change the run"),
    (["--campaign", "{out}", "--run", "99"], "has no run with index 99"),
    (["--campaign", "{out}", "--run", "x"], "--run: 'x' is not a whole number"),
    (["--campaign", "{empty}", "--run", "0"], "holds no metadata.json"),
    (["--campaign", "{broken}", "--run", "0"], "is not a campaign's record: it has no fmu.path"),
    (["--campaign", "{garbled}", "--run", "0"], "is not a campaign's record: "),
])
def test_bad_replay_options_are_refused(finished, tmp_path, args, message):
    folder, _ = finished
    (tmp_path / "empty").mkdir()
    for name, text in (("broken", '{"campaign": {"text": ""}, "fmu": {}}'), ("garbled", "{")):
        (tmp_path / name).mkdir()
        (tmp_path / name / "metadata.json").write_text(text)
    given = [a.format(out=folder / "out", empty=tmp_path / "empty", broken=tmp_path / "broken",
                      garbled=tmp_path / "garbled") for a in args]
    result = demo(*given, "-o", tmp_path / "run")
    assert result.returncode == 2, result.stderr
    assert message in result.stderr
    assert not (tmp_path / "run").exists()
