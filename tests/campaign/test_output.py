"""The output directory: checked before the first run, replaced whole by a
finished campaign, and the journal beside it checked before it is resumed."""

import os
import shutil
import subprocess
import sys

import pytest
from conftest import FMUS, campaign, checked, write_campaign

from quaystone.campaign import cli, store
from quaystone.errors import Interrupted


def refused(result, words):
    assert result.returncode == 2, result.stderr
    message = result.stderr.strip()
    assert message.startswith("error: ") and "\n" not in message, message
    for word in words:
        assert word in message, message


def stop_after(count):
    left = [count]

    def hook(job, folder):
        left[0] -= 1
        if left[0] == 0:
            raise Interrupted()
    return hook


@pytest.mark.parametrize("target,words", [
    ("/", ["output directory '/': a campaign replaces its output directory whole"]),
    ("HOME", ["a campaign replaces its output directory whole"]),
    (".", ["holds the current directory"]),
    ("mine", ["holds files no campaign wrote ('notes.txt')"]),
    ("file", ["exists and is not a directory"]),
])
def test_a_directory_a_campaign_must_not_replace_is_refused(fmu, tmp_path, target, words):
    path = write_campaign(tmp_path, fmu)
    home = tmp_path / "home"
    home.mkdir()
    (tmp_path / "mine").mkdir()
    (tmp_path / "mine" / "runs.csv").write_text("a campaign's\n")
    (tmp_path / "mine" / "notes.txt").write_text("the user's\n")
    (tmp_path / "file").write_text("a file\n")
    before = sorted(p.name for p in tmp_path.iterdir())
    result = subprocess.run([sys.executable, "-m", "quaystone", "campaign", str(path),
                             "--workers", "0", "-o", str(home) if target == "HOME" else target],
                            capture_output=True, text=True, timeout=240, cwd=tmp_path,
                            env=dict(os.environ, HOME=str(home)))
    refused(result, words)
    assert result.stdout == ""
    assert sorted(p.name for p in tmp_path.iterdir()) == before
    assert sorted(p.name for p in (tmp_path / "mine").iterdir()) == ["notes.txt", "runs.csv"]


def test_a_read_only_output_directory_is_refused_before_the_first_run(fmu, tmp_path):
    path = write_campaign(tmp_path, fmu)
    out = tmp_path / "out"
    out.mkdir()
    command = [sys.executable, "-m", "quaystone", "campaign", str(path), "--workers", "0",
               "-o", str(out)]
    if os.geteuid() == 0:
        # Root writes anywhere a mode allows it; a read-only mount stops it too.
        if shutil.which("unshare") is None:
            pytest.skip("root without unshare cannot make a read-only directory")
        command = ["unshare", "--mount", "sh", "-c",
                   f'mount --bind -o ro "{out}" "{out}" && exec "$@"', "sh", *command]
    else:
        out.chmod(0o555)
    result = subprocess.run(command, capture_output=True, text=True, timeout=240)
    if "mount" in result.stderr and result.returncode not in (0, 2):
        pytest.skip(f"no read-only mount here: {result.stderr.strip()}")
    refused(result, [f"output directory '{out}' is not writable"])
    assert not (tmp_path / "out.partial").exists()
    assert list(out.iterdir()) == []


def test_a_finished_campaign_replaces_every_earlier_file(fmu, tmp_path):
    path = write_campaign(tmp_path, fmu, samples=2, repeats=1, duration=30.0)
    out = tmp_path / "out"
    out.mkdir()
    (out / "tuning.csv").write_text("an earlier tuning\n")
    (out / "tuning_progress.png").write_text("its plot\n")
    checked(campaign(path, "--workers", "0", "-o", out))
    assert sorted(p.name for p in out.iterdir()) == [
        "error_distribution.png", "errors_vs_sea.png", "metadata.json", "runs.csv",
        "runs.parquet", "summary.txt"]
    assert sorted(p.name for p in tmp_path.iterdir()) == ["out", "small.toml"]


def test_a_crash_right_after_the_exchange_is_finished_by_resume(fmu, tmp_path, monkeypatch,
                                                                capsys):
    # The new outputs are in place, the earlier ones are still in the work
    # directory: --resume sees its run id in place and only tidies up.
    path = write_campaign(tmp_path, fmu, samples=2, repeats=1, duration=30.0)
    out = tmp_path / "out"
    checked(campaign(path, "--workers", "0", "-o", out))
    earlier = (out / "runs.csv").read_bytes()
    args = [str(path), "--workers", "0", "--duration", "25", "-o", str(out)]
    real = shutil.rmtree

    def crash(folder, *a, **k):
        if str(folder) == str(store.work_directory(out)):
            raise SystemExit("the power went off")
        return real(folder, *a, **k)
    monkeypatch.setattr(store.shutil, "rmtree", crash)
    with pytest.raises(SystemExit):
        cli.main(args)
    monkeypatch.setattr(store.shutil, "rmtree", real)
    work = store.work_directory(out)
    assert (work / "outputs" / "runs.csv").read_bytes() == earlier
    new = (out / "runs.csv").read_bytes()
    assert new != earlier
    capsys.readouterr()
    assert cli.main([*args, "--resume"]) == 0
    assert capsys.readouterr().out == f"The campaign in '{out}' is complete; nothing to resume.\n"
    assert not work.exists() and (out / "runs.csv").read_bytes() == new


def test_without_an_exchange_the_old_directory_is_set_aside_first(fmu, tmp_path, monkeypatch):
    path = write_campaign(tmp_path, fmu, samples=2, repeats=1, duration=30.0)
    out = tmp_path / "out"
    checked(campaign(path, "--workers", "0", "-o", tmp_path / "reference"))
    checked(campaign(path, "--workers", "0", "--duration", "25", "-o", out))
    monkeypatch.setattr(store, "exchange", lambda a, b: False)
    assert cli.main([str(path), "--workers", "0", "-o", str(out)]) == 0
    assert (out / "runs.csv").read_bytes() == (tmp_path / "reference" / "runs.csv").read_bytes()
    assert not store.work_directory(out).exists()


def test_a_torn_last_record_is_dropped_and_the_run_done_again(fmu, tmp_path, capsys):
    path = write_campaign(tmp_path, fmu, samples=3, repeats=2, duration=30.0)
    checked(campaign(path, "--workers", "0", "-o", tmp_path / "reference"))
    out = tmp_path / "out"
    args = [str(path), "--workers", "0", "-o", str(out)]
    assert cli.main(args, done=stop_after(3)) == 130
    journal = store.work_directory(out) / "journal"
    whole = journal.read_bytes()
    last = whole.rstrip(b"\n").rsplit(b"\n", 1)[1]
    assert last.startswith(b"R 2 13 ")
    journal.write_bytes(whole[:-len(last) - 1] + last[:len(last) // 2])   # cut mid-record
    assert cli.main([*args, "--resume"]) == 0
    assert "Resuming: 2 of 6 runs" in capsys.readouterr().out
    assert (out / "runs.csv").read_bytes() == (tmp_path / "reference" / "runs.csv").read_bytes()


def test_a_damaged_or_foreign_journal_is_refused(fmu, tmp_path, capsys):
    path = write_campaign(tmp_path, fmu, samples=3, repeats=2, duration=30.0)
    out = tmp_path / "out"
    args = [str(path), "--workers", "0", "-o", str(out)]
    assert cli.main(args, done=stop_after(3)) == 130
    work = store.work_directory(out)
    capsys.readouterr()

    # Without --resume the unfinished run is not thrown away.
    assert cli.main(args) == 2
    assert "holds an unfinished run of this campaign (3 of 6 runs journaled): add --resume" \
        in capsys.readouterr().err
    # Another campaign file, or other options.
    other = write_campaign(tmp_path, fmu, samples=3, repeats=2, duration=30.0,
                           name="other.toml", extra='"waveFrequency[3]" = 0.5\n')
    assert cli.main([str(other), "--workers", "0", "--resume", "-o", str(out)]) == 2
    assert "holds the journal of another campaign file (then '" in capsys.readouterr().err
    assert cli.main([*args, "--duration", "25", "--resume"]) == 2
    assert "the same file with other options" in capsys.readouterr().err
    # A record in the middle damaged.
    lines = (work / "journal").read_bytes().split(b"\n")
    lines[3] = lines[3].replace(b"R 1 ", b"R 7 ")
    (work / "journal").write_bytes(b"\n".join(lines))
    assert cli.main([*args, "--resume"]) == 2
    assert "is damaged at line 4" in capsys.readouterr().err


@pytest.mark.skipif(len(FMUS) < 2, reason="one FMU under test")
def test_a_journal_of_another_fmu_is_refused(tmp_path, capsys):
    # The campaign file names its FMU by a path; another FMU put at that path
    # changes the SHA-256 the journal holds.
    fmu = tmp_path / "observer.fmu"
    shutil.copyfile(FMUS[0], fmu)
    path = write_campaign(tmp_path, fmu, samples=3, repeats=2, duration=30.0)
    out = tmp_path / "out"
    args = [str(path), "--workers", "0", "-o", str(out)]
    assert cli.main(args, done=stop_after(2)) == 130
    shutil.copyfile(FMUS[1], fmu)
    capsys.readouterr()
    assert cli.main([*args, "--resume"]) == 2
    assert "holds the journal of an FMU with another SHA-256" in capsys.readouterr().err
