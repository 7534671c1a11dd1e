"""A bad campaign file or option stops the command before any run: one line,
exit code 2, and nothing written (an earlier run's files stay as they were)."""

import pytest
from conftest import write_campaign

from quaystone.campaign import cli


def replace(old, new):
    def edit(text):
        assert old in text, old
        return text.replace(old, new, 1)
    return edit


def observer(line):
    return lambda text: text + line + "\n"


CASES = [
    # (id, edit of the good file or None, extra arguments, words the message must hold)
    ("syntax", replace("seed = 11", "seed = 11 12"), [],
     ["TOML syntax error", "(at line 3, column 11)"]),
    ("unknown key", replace("seed = 11", "seed = 11\ndurations = 5"), [],
     ["unknown key 'durations' (did you mean 'duration'?)"]),
    ("unknown quantity", replace("turn = -20.0", "trun = -20.0"), [],
     ["[scenario] unknown key 'trun' (did you mean 'turn'?)"]),
    ("unknown parameter", observer('"velocityGian[2]" = 1.0'), [],
     ["[observer] unknown parameter name 'velocityGian[2]' (did you mean 'velocityGain[2]'?)"]),
    ("not a parameter", observer('"positionOutput[1]" = 1.0'), [],
     ["'positionOutput[1]' is not a parameter of the observer (an output)"]),
    ("computed by the model", observer('"waveSystem[4,1]" = 0.5'), [],
     ["'waveSystem[4,1]' is computed by the model at initialisation"]),
    ("empty range", replace("low = 0.3, high = 0.8", "low = 0.5, high = 0.5"), [],
     ["[scenario] wave_frequency: the range is empty (low = high = 0.5)"]),
    ("inverted range", replace("low = 0.3, high = 0.8", "low = 0.8, high = 0.3"), [],
     ["[scenario] wave_frequency: the range is inverted (low 0.8 > high 0.3)"]),
    ("negative mass", observer("mass = -2.0e6"), [],
     ["[observer] mass: -2e+06 is out of range: a mass must be positive"]),
    ("negative gain", observer('"biasGain[3]" = { low = -5.0, high = 5.0 }'), [],
     ["biasGain[3].low: -5 is out of range: a gain must not be negative"]),
    ("zero time constant", observer('"biasTimeConstant[1]" = 0'), [],
     ["biasTimeConstant[1]: 0 is out of range: a time constant must be positive"]),
    ("zero frequency", replace("wave_frequency = { low = 0.3, high = 0.8 }",
                               "wave_frequency = 0.0"), [],
     ["[scenario] wave_frequency: 0 is out of range: a frequency must be positive"]),
    ("turn too far", replace("turn = -20.0", "turn = 200.0"), [],
     ["[scenario] turn: 200 is out of range: a turn must be from -180 to 180"]),
    ("log from zero", observer('"biasGain[1]" = { low = 0.0, high = 5.0, log = true }'), [],
     ["a logarithmic range needs low > 0"]),
    ("not a number", replace("duration = 60.0", 'duration = "long"'), [],
     ["duration: 'long' is not a number"]),
    ("not finite", replace("duration = 60.0", "duration = inf"), [],
     ["duration: inf is not a finite number"]),
    ("not whole", replace("samples = 3", "samples = 2.5"), [],
     ["[sampling] samples: 2.5 is not a whole number"]),
    ("unknown method", replace('method = "sobol"', 'method = "sobel"'), [],
     ["method: 'sobel' is not one of grid, sobol, halton, latin-hypercube, random"]),
    ("grid without points", replace('method = "sobol"\nsamples = 3', 'method = "grid"'), [],
     ["wave_frequency: grid sampling needs the range's points"]),
    ("grid with samples", replace('method = "sobol"', 'method = "grid"'), [],
     ["samples: grid sampling takes its points from each range"]),
    ("unknown weight", replace("north = 1.0,", "nort = 1.0,"), [],
     ["[errors.weights] unknown key 'nort' (did you mean 'north'?)"]),
    ("zero weights", replace("north = 1.0, east = 2.0, heading = 0.5",
                             "north = 0.0, east = 0.0, heading = 0.0"), [],
     ["all weights are zero"]),
    ("range too wide", replace("low = 50.0, high = 400.0, log = true",
                               "low = -1e308, high = 1e308"), [],
     ["velocityGain[1]: the range from -1e+308 to 1e+308 is too wide"]),
    ("fmu missing", lambda text: 'fmu = "none.fmu"\n' + text.split("\n", 1)[1], [],
     ["FMU '", "none.fmu' not found"]),
    ("vessel missing", lambda text: 'vessel = "none.fmu"\n' + text, [],
     ["FMU '", "none.fmu' not found"]),
    ("vessel not the vessel", lambda text: text.replace("fmu = ", "vessel = ", 1), [],
     ["is not the vessel FMU"]),
    ("seeds beyond 32 bits", replace("seed = 11", "seed = 2147483645"), [],
     ["seed: the runs take the seeds 2147483645 to 2147483650, beyond the vessel's 32-bit "
      "seed (at most 2147483647)"]),
    ("errors after the end", None, ["--duration", "10"],
     ["[errors] start: 20 s is not before the end of the run (10 s)"]),
    ("tune without ranges", replace("{ low = 50.0, high = 400.0, log = true }", "120.0"),
     ["--tune"], ["--tune needs at least one range in [observer]"]),
    ("samples with tune", None, ["--tune", "--samples", "4"],
     ["--samples does not apply to --tune"]),
    ("negative workers", None, ["--workers", "-1"], ["--workers must be at least 0"]),
    ("zero samples", None, ["--samples", "0"], ["--samples must be at least 1"]),
    ("bad duration", None, ["--duration", "abc"], ["--duration: 'abc' is not a number"]),
    ("workers and scheduler", None, ["--workers", "2", "--scheduler", "tcp://127.0.0.1:1"],
     ["--workers sizes the local cluster; it does not go with --scheduler"]),
    ("timeout without scheduler", None, ["--connect-timeout", "3"],
     ["--connect-timeout belongs to --scheduler"]),
    ("unknown option", None, ["--worker", "2"], ["unrecognized arguments: --worker 2"]),
    ("too many workers", None, ["--workers", "100000"],
     ["--workers 100000 is more than 4 per core of this machine"]),
    ("web address", None, ["--scheduler", "http://127.0.0.1:8787"],
     ["--scheduler 'http://127.0.0.1:8787' is a web address"]),
    ("unknown protocol", None, ["--scheduler", "garbage://x"],
     ["unknown protocol 'garbage://'"]),
    ("no host", None, ["--scheduler", "tcp://:8786"], ["names no host"]),
    ("no port", None, ["--scheduler", "127.0.0.1"], ["--scheduler '127.0.0.1' names no port"]),
    ("file and example", None, ["--example", "tune"], ["a campaign file or --example, not both"]),
    ("unknown example", None, ["--example", "tuning"], ["invalid choice: 'tuning'"]),
    ("bad interval", None, ["--progress-interval", "soon"], ["'soon' is not a number"]),
    ("bad no-worker time", None, ["--no-worker-timeout", "0"],
     ["--no-worker-timeout must be between 0.1 and 86400 s"]),
    ("no campaign file", "missing", [], ["campaign file '", "nothere.toml' not found"]),
]


@pytest.mark.parametrize("edit,args,words", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_bad_input_is_refused_in_one_line_before_any_run(fmu, tmp_path, capsys, edit, args,
                                                         words):
    path = write_campaign(tmp_path, fmu)
    if edit == "missing":
        path = tmp_path / "nothere.toml"
    elif edit is not None:
        path.write_text(edit(path.read_text()))
    out = tmp_path / "out"
    out.mkdir()
    (out / "summary.txt").write_text("earlier run\n")
    before = sorted(p.name for p in tmp_path.iterdir())

    code = cli.main([str(path), *args, "-o", str(out)])
    captured = capsys.readouterr()
    assert code == 2
    assert captured.out == ""
    message = captured.err.strip()
    assert message.startswith("error: ") and "\n" not in message, message
    for word in words:
        assert word in message, message
    assert sorted(p.name for p in tmp_path.iterdir()) == before
    assert [p.name for p in out.iterdir()] == ["summary.txt"]
    assert (out / "summary.txt").read_text() == "earlier run\n"


def test_a_file_without_fmu_where_the_package_has_none_is_refused(fmu, tmp_path, capsys,
                                                                  monkeypatch):
    from quaystone import packaged
    monkeypatch.setattr(packaged, "fmu", lambda name=packaged.DEFAULT_FMU: None)
    path = write_campaign(tmp_path, fmu)
    path.write_text(path.read_text().split("\n", 1)[1])
    assert cli.main([str(path), "-o", str(tmp_path / "out")]) == 2
    message = capsys.readouterr().err
    assert "no 'fmu', and this installation of quaystone carries no FMU" in message
    assert not (tmp_path / "out").exists()
