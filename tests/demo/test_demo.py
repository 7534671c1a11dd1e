"""The demo's command line, run as a user runs it, on the packaged FMU."""

import math
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

OUTPUTS = ("quaystone_demo.csv", "quaystone_demo.png", "summary.txt")
HEADER = "time,force_surge,force_sway,moment_yaw,measured_north,measured_east,measured_heading"


def demo(fmu, *args, cwd=None):
    fmu_args = ["--fmu", fmu] if fmu is not None else []
    return subprocess.run([sys.executable, "-m", "quaystone", "demo", *fmu_args, *args],
                          capture_output=True, text=True, timeout=240, cwd=cwd)


def table(path):
    return np.genfromtxt(path, delimiter=",", names=True)


def rms(x):
    return math.sqrt(np.mean(np.square(x)))


def errors(data):
    """RMS error of measurement and estimate against the truth, per axis."""
    return {axis: (rms(data[f"measured_{axis}"] - data[f"true_{axis}"]),
                   rms(data[f"estimated_{axis}"] - data[f"true_{axis}"]))
            for axis in ("north", "east", "heading")}


# A short run that still ends past the start-up: the observer's yaw bias
# estimate takes some 100 s to settle, and before it has the heading
# estimate may be off by more than the measurement.
SHORT = "120"
POINTS = 1201


@pytest.fixture(scope="module")
def short_run(fmu, tmp_path_factory):
    out = tmp_path_factory.mktemp("short") / "out"
    result = demo(fmu, "--duration", SHORT, "-o", str(out))
    assert result.returncode == 0, result.stderr
    return out, result


def test_short_scenario_writes_all_outputs_and_filters(short_run):
    out, result = short_run
    assert sorted(p.name for p in out.iterdir()) == sorted(OUTPUTS)
    assert (out / "quaystone_demo.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert (out / "summary.txt").read_text() in result.stdout
    data = table(out / "quaystone_demo.csv")
    assert len(data) == POINTS
    # A master's communication points: k steps of 100,000,000 ns, in seconds.
    assert np.array_equal(data["time"], np.arange(POINTS) * 100_000_000 / 1e9)
    table_rows = {line.split("[")[0].strip(): line.split("]")[1].split()
                  for line in result.stdout.splitlines() if "[" in line}
    for axis, (measured, estimated) in errors(data).items():
        assert estimated < measured, axis
        scale = 180 / math.pi if axis == "heading" else 1.0
        assert table_rows[axis][:2] == [f"{measured * scale:.3f}", f"{estimated * scale:.3f}"]


def test_default_scenario_filters_waves_and_noise(fmu, tmp_path):
    result = demo(fmu, "-o", str(tmp_path / "out"))
    assert result.returncode == 0, result.stderr
    data = table(tmp_path / "out" / "quaystone_demo.csv")
    assert data["time"][-1] == pytest.approx(400.0)
    # The waves and the noise are the larger part of the measurement error:
    # the estimate must at least halve it on every axis.
    for axis, (measured, estimated) in errors(data).items():
        assert estimated < 0.5 * measured, axis


AXES = ("north", "east", "heading")
VELOCITY_AXES = ("velocity_north", "velocity_east", "yaw_rate")


def bits(values):
    return np.ascontiguousarray(values, dtype=np.float64).view(np.uint64)


@pytest.mark.parametrize("closed", [False, True], ids=["demo system", "closed-loop system"])
def test_the_demo_is_the_system_run_by_a_master_bit_for_bit(fmu, closed, tmp_path):
    """The default demo (400 s) on each observer FMU gives, at every point, the
    observer outputs, the truth and so the errors of the system's file run in
    libcosim (quaystone.systems.run_system with its order of calls)."""
    from quaystone import packaged
    from quaystone.systems import LIBCOSIM, run_system
    fmi2, vessel = packaged.fmu("Quaystone-fmi2.fmu"), packaged.fmu("Quaystone-vessel.fmu")
    system = run_system(vessel, fmi2, 4000, closed_loop=closed, master=LIBCOSIM)
    estimate = [system.observer[f"positionOutput[{i}]"] for i in (1, 2, 3)] + \
        [system.observer[f"velocityOutput[{i}]"] for i in (1, 2, 3)]
    true = [system.vessel[f"truePosition[{i}]"] for i in (1, 2, 3)] + \
        [system.vessel[f"trueVelocity[{i}]"] for i in (1, 2, 3)]
    observers = [str(fmi2), str(packaged.fmu("Quaystone-fmi3.fmu"))] + ([] if closed else [fmu])
    for observer in observers:
        out = tmp_path / Path(observer).stem
        result = demo(observer, "-o", str(out), *(["--closed-loop"] if closed else []))
        assert result.returncode == 0, result.stderr
        data = table(out / "quaystone_demo.csv")
        assert np.array_equal(bits(data["time"]), bits(system.time))
        for i, axis in enumerate(AXES + VELOCITY_AXES):
            what = f"{Path(observer).name}: {axis}"
            assert np.array_equal(bits(data[f"estimated_{axis}"]), bits(estimate[i])), what
            assert np.array_equal(bits(data[f"true_{axis}"]), bits(true[i])), what
            assert np.array_equal(bits(data[f"estimated_{axis}"] - data[f"true_{axis}"]),
                                  bits(estimate[i] - true[i])), what


def test_the_closed_loop_needs_an_observer_with_an_initialisation_mode(fmu, tmp_path):
    result = demo(fmu, "--closed-loop", "-o", str(tmp_path / "out"))
    assert result.returncode == 2 and "FMI 1.0 does not have" in result.stderr
    assert not (tmp_path / "out").exists()


def test_same_seed_same_run_other_seed_other_sea(fmu, short_run, tmp_path):
    out, _ = short_run
    # Rerun into a directory that holds an earlier run and a file of the user's.
    again = tmp_path / "again"
    again.mkdir()
    (again / "summary.txt").write_text("earlier run\n")
    (again / "notes.txt").write_text("mine\n")
    rerun = demo(fmu, "--duration", SHORT, "-o", str(again))
    other = demo(fmu, "--duration", SHORT, "--seed", "2", "-o", str(tmp_path / "other"))
    assert rerun.returncode == 0 and other.returncode == 0
    first = (out / "quaystone_demo.csv").read_bytes()
    assert (again / "quaystone_demo.csv").read_bytes() == first
    assert (again / "summary.txt").read_text() == (out / "summary.txt").read_text()
    assert sorted(p.name for p in again.iterdir()) == sorted(OUTPUTS + ("notes.txt",))
    assert (tmp_path / "other" / "quaystone_demo.csv").read_bytes() != first


def test_recorded_input_runs_the_observer_on_its_columns(fmu, short_run, tmp_path):
    # The output CSV of a built-in run is a valid recording (extra columns ignored).
    out, _ = short_run
    result = demo(fmu, "--input", str(out / "quaystone_demo.csv"), "-o", str(tmp_path / "rec"))
    assert result.returncode == 0, result.stderr
    assert "no truth" in result.stdout and "reduction" not in result.stdout
    recorded = table(tmp_path / "rec" / "quaystone_demo.csv")
    assert "true_north" not in recorded.dtype.names
    truth = table(out / "quaystone_demo.csv")
    for column in HEADER.split(","):
        assert np.array_equal(recorded[column], truth[column]), column
    for axis, (measured, _) in errors(truth).items():
        assert rms(recorded[f"estimated_{axis}"] - truth[f"true_{axis}"]) < measured, axis
    # The observer starts where the recording starts.
    for axis in ("north", "east", "heading"):
        assert recorded[f"estimated_{axis}"][0] == truth[f"measured_{axis}"][0]


def test_parameter_override_reaches_the_observer(fmu, tmp_path):
    result = demo(fmu, "--duration", "1", "initialPose[3]=0.5", "-o", str(tmp_path / "out"))
    assert result.returncode == 0, result.stderr
    data = table(tmp_path / "out" / "quaystone_demo.csv")
    assert data["estimated_heading"][0] == 0.5
    assert "initialPose[3] = 0.5" in result.stdout


def test_non_finite_estimate_is_reported(fmu, tmp_path):
    # Within the valid ranges, but a frequency so high that the gains overflow.
    result = demo(fmu, "--duration", "1", "cutoffFrequency[1]=1e300", "-o", str(tmp_path / "out"))
    assert result.returncode == 0, result.stderr
    assert "not finite from t = 0.1 s" in result.stdout
    assert "not finite" in (tmp_path / "out" / "summary.txt").read_text()


GOOD_ROWS = "0,0,0,0,0,0,0\n0.1,0,0,0,0,0,0\n"
BAD_INPUTS = [
    # (CSV text or None, extra arguments, words the message must hold)
    (HEADER.replace(",measured_heading", "") + "\n0,0,0,0,0,0\n0.1,0,0,0,0,0\n", [],
     ["missing column 'measured_heading'"]),
    (HEADER + "\n" + GOOD_ROWS + "0.2,0,0,0,abc,0,0\n", [],
     ["line 4", "'measured_north'", "'abc'", "not a number"]),
    (HEADER + "\n" + GOOD_ROWS + "0.1,0,0,0,0,0,0\n", [],
     ["line 4", "time 0.1 does not increase"]),
    (HEADER + "\n" + GOOD_ROWS + "inf,0,0,0,0,0,0\n", [],
     ["line 4", "'time'", "not a finite number"]),
    (HEADER + "\n" + GOOD_ROWS + "0.2,0,nan,0,0,0,0\n", [],
     ["line 4", "'force_sway'", "not a finite number"]),
    (HEADER + "\n" + "0,0,0,0,0,0,0\n", [], ["at least two data lines"]),
    (None, ["waveFrequncy[1]=0.5"],
     ["unknown parameter name 'waveFrequncy[1]'", "did you mean 'waveFrequency[1]'"]),
    (None, ["positionOutput[1]=1"], ["'positionOutput[1]' is not a parameter"]),
    (None, ["mass=heavy"], ["parameter 'mass'", "not a number"]),
    (None, ["--duration", "-5"], ["--duration must be between"]),
    (None, ["--input", "missing.csv"], ["cannot read input file", "missing.csv"]),
    # The campaign's valid ranges hold for the demo too.
    (None, ["mass=-1"], ["parameter mass: -1 is out of range: a mass must be positive"]),
    (None, ["waveFrequency[2]=0"], ["waveFrequency[2]: 0 is out of range: a frequency must be "
                                    "positive"]),
    (None, ["waveSystem[4,1]=0.5"], ["'waveSystem[4,1]' is computed by the model"]),
    # A heading wrapped to +-pi, and one in degrees read as radians.
    (HEADER + "\n" + GOOD_ROWS.replace("0.1,0,0,0,0,0,0", "0.1,0,0,0,0,0,3.1")
     + "0.2,0,0,0,0,0,-3.1\n", [],
     ["line 4", "the heading jumps by -6.2 rad", "--unwrap-heading", "--heading-unit deg"]),
    (HEADER + "\n0,0,0,0,0,0,359\n0.1,0,0,0,0,0,1\n", [],
     ["line 3", "the heading jumps by -358 rad"]),
    (None, ["--unwrap-heading"], ["--unwrap-heading and --heading-unit belong to --input"]),
    (None, ["--heading-unit", "grad"], ["argument --heading-unit: invalid choice: 'grad'"]),
    # The vessel's seed is a 32-bit integer; the vessel FMU must be one.
    (None, ["--seed", "2147483648"], ["--seed must be at most 2147483647", "32-bit"]),
    (HEADER + "\n" + GOOD_ROWS, ["--closed-loop"],
     ["--closed-loop belong to the built-in scenario, not to --input"]),
    (None, ["--vessel", "{fmu}"], ["is not the vessel FMU"]),
]


@pytest.mark.parametrize("csv_text,args,words", BAD_INPUTS)
def test_bad_input_is_refused_in_one_line_and_writes_nothing(fmu, tmp_path, csv_text, args,
                                                             words):
    # An earlier run's output must survive a refused run untouched.
    out = tmp_path / "out"
    out.mkdir()
    (out / "summary.txt").write_text("earlier run\n")
    args = [a.format(fmu=fmu) for a in args]
    if csv_text is not None:
        (tmp_path / "input.csv").write_text(csv_text)
        args = ["--input", str(tmp_path / "input.csv"), *args]
    result = demo(fmu, *args, "-o", str(out))
    assert result.returncode == 2
    assert result.stdout == ""
    message = result.stderr.strip()
    assert message.startswith("error: ") and "\n" not in message, message
    for word in words:
        assert word in message
    assert [p.name for p in out.iterdir()] == ["summary.txt"]
    assert (out / "summary.txt").read_text() == "earlier run\n"
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(
        ["out"] + (["input.csv"] if csv_text is not None else []))


def test_quaystone_demo_command_is_the_same_demo(fmu, short_run, tmp_path):
    out, result = short_run
    command = Path(sys.executable).parent / "quaystone"
    again = subprocess.run([str(command), "demo", "--fmu", fmu, "--duration", SHORT,
                            "-o", str(tmp_path / "out")],
                           capture_output=True, text=True, timeout=240)
    assert again.returncode == 0, again.stderr
    for name in ("quaystone_demo.csv", "summary.txt"):
        assert (tmp_path / "out" / name).read_bytes() == (out / name).read_bytes(), name
    assert again.stdout.replace(str(tmp_path / "out"), "OUT") == result.stdout.replace(
        str(out), "OUT")


def test_step_the_fmu_refuses_is_an_error_not_a_crash(fmu, tmp_path):
    # From 2^47 s on, 0.01 s no longer moves the slave's clock: it refuses the
    # step with fmiError, which the demo reports (FMPy's own FMI 1.0 wrapper
    # would read that status as a pointer and crash).
    recording = tmp_path / "late.csv"
    recording.write_text(HEADER + "\n140737488355328,0,0,0,0,0,0\n"
                         "140737488355328.125,0,0,0,0,0,0\n")
    result = demo(fmu, "--input", str(recording), "-o", str(tmp_path / "out"))
    assert result.returncode == 1
    assert result.stderr.strip() == ("error: the observer failed at t = 1.40737e+14 s: "
                                     "the FMU could not step (status error)")
    assert not (tmp_path / "out").exists()


def test_missing_fmu_is_refused_by_its_absolute_path(tmp_path):
    result = demo("none.fmu", "-o", str(tmp_path / "out"), cwd=tmp_path)
    assert result.returncode == 2
    assert result.stderr == f"error: FMU '{tmp_path / 'none.fmu'}' not found\n"
    assert not (tmp_path / "out").exists()


def test_wrapped_heading_is_unwrapped_on_request_and_degrees_read(fmu, short_run, tmp_path):
    # The built-in run's recording, its heading turned by 3 pi and wrapped into
    # [-pi, pi), so that its noise jumps across pi: unwrapped, the same motion.
    out, _ = short_run
    text = (out / "quaystone_demo.csv").read_text().splitlines()
    names = text[0].split(",")
    column = names.index("measured_heading")
    rows = [line.split(",") for line in text[1:]]
    wrapped, degrees = [text[0]], [text[0]]
    for row in rows:
        heading = float(row[column])
        turned = (heading + 3 * math.pi + math.pi) % (2 * math.pi) - math.pi
        wrapped.append(",".join(row[:column] + [repr(turned)] + row[column + 1:]))
        degrees.append(",".join(row[:column] + [repr(math.degrees(heading))] + row[column + 1:]))
    (tmp_path / "wrapped.csv").write_text("\n".join(wrapped) + "\n")
    (tmp_path / "degrees.csv").write_text("\n".join(degrees) + "\n")
    jumps = sum(abs(float(a.split(",")[column]) - float(b.split(",")[column])) > math.pi
                for a, b in zip(wrapped[1:], wrapped[2:]))
    assert jumps >= 1
    result = demo(fmu, "--input", str(tmp_path / "wrapped.csv"), "--unwrap-heading",
                  "-o", str(tmp_path / "unwrapped"))
    assert result.returncode == 0, result.stderr
    assert f"{jumps} jump(s) of more than pi taken out" in result.stdout
    plain = demo(fmu, "--input", str(tmp_path / "degrees.csv"), "--heading-unit", "deg",
                 "-o", str(tmp_path / "degrees"))
    assert plain.returncode == 0, plain.stderr
    reference = demo(fmu, "--input", str(out / "quaystone_demo.csv"), "-o", str(tmp_path / "rad"))
    assert reference.returncode == 0, reference.stderr
    first = table(tmp_path / "rad" / "quaystone_demo.csv")
    unwrapped = table(tmp_path / "unwrapped" / "quaystone_demo.csv")
    in_degrees = table(tmp_path / "degrees" / "quaystone_demo.csv")
    # The same motion: the heading half a turn on (the first line as given),
    # and degrees back to radians.
    shift = unwrapped["measured_heading"][0] - first["measured_heading"][0]
    assert np.allclose(unwrapped["measured_heading"] - shift, first["measured_heading"],
                       rtol=0, atol=1e-12)
    assert np.allclose(in_degrees["measured_heading"], first["measured_heading"],
                       rtol=0, atol=1e-12)
    assert np.allclose(in_degrees["estimated_north"], first["estimated_north"], rtol=0, atol=1e-9)


def test_packaged_fmu_runs_from_an_empty_directory(short_run, tmp_path):
    # No --fmu: the FMU that comes with the package (the build copies it in).
    out, result = short_run
    result2 = demo(None, "--duration", SHORT, cwd=tmp_path)
    assert result2.returncode == 0, result2.stderr
    assert ((tmp_path / "demo-output" / "quaystone_demo.csv").read_bytes()
            == (out / "quaystone_demo.csv").read_bytes())


def test_sigterm_stops_the_demo_with_its_exit_code_and_writes_nothing(fmu, tmp_path):
    import os
    import signal
    import time
    scratch = tmp_path / "scratch"      # where the demo unpacks the FMU
    scratch.mkdir()
    p = subprocess.Popen([sys.executable, "-m", "quaystone", "demo", "--fmu", fmu,
                          "--duration", "86400", "-o", str(tmp_path / "out")],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                         env=dict(os.environ, TMPDIR=str(scratch)))
    try:
        # Once the observer runs: it has unpacked the FMU (a day of steps to go).
        deadline = time.monotonic() + 120
        while (time.monotonic() < deadline and p.poll() is None
               and not list(scratch.glob("quaystone-fmu-*"))):
            time.sleep(0.01)
        p.send_signal(signal.SIGTERM)
        out, err = p.communicate(timeout=120)
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
    assert p.returncode == 143, err
    assert err == "stopped by SIGTERM; nothing written\n"
    assert not (tmp_path / "out").exists()
    assert not list(scratch.iterdir())
