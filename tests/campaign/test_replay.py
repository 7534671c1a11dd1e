"""`quaystone demo --campaign DIR --run K` runs a campaign's run again from
its output directory and gets the row's RMS errors bit for bit, for
campaigns and tunings; the commands the summary names for the worst runs
work as printed; an FMU that changed is refused unless --fmu (the vessel's
--vessel) names one, and a campaign of the truth before the vessel FMU is
refused."""

import csv
import hashlib
import json
import os
import shlex
import shutil
import subprocess
import sys
import zipfile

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


def test_a_changed_vessel_is_refused_unless_named(fmu, tmp_path):
    from quaystone import packaged
    vessel = tmp_path / "vessel.fmu"
    shutil.copyfile(packaged.fmu("Quaystone-vessel.fmu"), vessel)
    path = write_campaign(tmp_path, fmu, samples=1, repeats=1, duration=30.0)
    path.write_text(f'vessel = "{vessel.as_posix()}"\n' + path.read_text())
    checked(campaign(path, "--workers", "0", "-o", tmp_path / "out"))
    meta = json.loads((tmp_path / "out" / "metadata.json").read_text())
    assert meta["vessel"]["path"] == str(vessel)
    assert meta["vessel"]["sha256"] == hashlib.sha256(vessel.read_bytes()).hexdigest()
    original = vessel.read_bytes()
    with zipfile.ZipFile(vessel, "a") as archive:        # other bytes, the same vessel
        archive.writestr("documentation/note.txt", "changed")
    refused = demo("--campaign", tmp_path / "out", "--run", "0", "-o", tmp_path / "refused")
    assert refused.returncode == 2
    assert f"the vessel FMU '{vessel}' is not the one the campaign ran" in refused.stderr
    assert "give --vessel PATH" in refused.stderr
    named = demo("--campaign", tmp_path / "out", "--run", "0", "--vessel", vessel,
                 "-o", tmp_path / "named")
    assert named.returncode == 0, named.stderr
    assert "the vessel FMU" in named.stderr and "is not the one the campaign ran" in named.stderr
    assert "the same bits as recorded" in (tmp_path / "named" / "summary.txt").read_text()
    vessel.write_bytes(original)


def test_a_campaign_of_the_earlier_truth_is_refused_for_replay_and_resume(finished, fmu,
                                                                           tmp_path):
    """What quaystone 0.2 wrote, its truth the Python simulator: a record
    without the vessel, a journal whose header does not know it."""
    from quaystone.campaign.journal import Journal
    folder, _ = finished
    old = tmp_path / "old"
    shutil.copytree(folder / "out", old)
    meta = json.loads((old / "metadata.json").read_text())
    del meta["vessel"]
    (old / "metadata.json").write_text(json.dumps(meta))
    replay = demo("--campaign", old, "--run", "0", "-o", tmp_path / "run")
    assert replay.returncode == 2
    assert "truth was the Python simulator of quaystone 0.2" in replay.stderr
    assert "cannot be replayed" in replay.stderr
    path = write_campaign(tmp_path, fmu, samples=1, repeats=1, duration=30.0)
    (tmp_path / "out.partial").mkdir()
    header = {"campaign_sha256": "0" * 64, "fmu_sha256": "0" * 64, "runs": 1, "run_id": "x",
              "options": {}, "campaign": str(path), "command": []}
    Journal.create(tmp_path / "out.partial" / "journal", header, "then").close()
    resumed = campaign(path, "--workers", "0", "--resume", "-o", tmp_path / "out")
    assert resumed.returncode == 2
    assert "truth was the Python simulator of quaystone 0.2" in resumed.stderr
    assert "remove the folder to start the campaign afresh" in resumed.stderr
    assert not (tmp_path / "out").exists()
