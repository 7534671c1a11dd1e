"""FMPy simulates Quaystone.fmu with the same results, bit for bit, as our own
driver gets from the library on the same inputs and communication points."""

import csv
import os
import subprocess
import sys

import numpy as np
import pytest
from fmpy import simulate_fmu

import fmu_support as fs

FMPY = os.path.join(os.path.dirname(sys.executable), "fmpy")


def driver_outputs(unzipdir, guid, stop_time, times, inputs, tmp_path):
    rows, status = fs.run_driver(fs.extracted_library(unzipdir), guid, stop_time, times, inputs,
                                 tmp_path / "table.txt")
    assert status is None, status
    assert len(rows) == len(times)
    return np.array([r[1:] for r in rows])


# FMPy picks the communication step from the run's length when none is given
# (1 s: 0.002 s, 100 s: 0.2 s, the model's default experiment); the others
# are steps that are no multiple of the 0.01 s Euler step, or span many.
# Writing every start value of the description first must change nothing.
@pytest.mark.parametrize("stop_time, interval, expected_interval, write_start_values", [
    (1.0, None, 0.002, False),
    (None, None, 0.2, False),
    (3.0, 0.0375, 0.0375, False),
    (20.0, 0.5, 0.5, False),
    (1.0, None, 0.002, True),
])
def test_simulate_fmu_matches_the_library(fmu_path, model_description, unzipdir, tmp_path,
                                          stop_time, interval, expected_interval,
                                          write_start_values):
    run_stop = 100.0 if stop_time is None else stop_time
    grid = fs.communication_grid(run_stop, expected_interval)
    result = simulate_fmu(fmu_path, stop_time=stop_time, output_interval=interval,
                          input=fs.input_signal(grid),
                          apply_default_start_values=write_start_values)
    assert list(result.dtype.names) == ["time"] + fs.OUTPUTS
    # The points FMPy used are the table's rows, so it applied the rows exactly.
    fs.assert_same_bits(result["time"], grid, "communication points")
    fmpy_outputs = np.column_stack([result[n] for n in fs.OUTPUTS])
    expected = driver_outputs(unzipdir, model_description.guid, run_stop, grid,
                              fs.scenario_inputs(grid), tmp_path)
    fs.assert_same_bits(fmpy_outputs, expected, "outputs")
    # The observer moved: a comparison of zeros would prove nothing.
    assert np.all(np.abs(fmpy_outputs[-1]) > 0)


def write_input_csv(path, grid):
    values = fs.scenario_inputs(grid)
    with open(path, "w", newline="") as f:
        f.write(",".join('"%s"' % n for n in ["time"] + fs.INPUTS) + "\n")
        for t, row in zip(grid, values):
            f.write(",".join(repr(float(v)) for v in [t, *row]) + "\n")


def test_command_line_simulate_agrees_at_the_precision_written(
        fmu_path, model_description, unzipdir, tmp_path):
    # 10 s: FMPy samples every 0.02 s.
    grid = fs.communication_grid(10.0, 0.02)
    write_input_csv(tmp_path / "in.csv", grid)
    run = subprocess.run([FMPY, "simulate", fmu_path, "--stop-time", "10",
                          "--input-file", str(tmp_path / "in.csv"),
                          "--output-file", str(tmp_path / "out.csv")],
                         capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stdout + run.stderr
    with open(tmp_path / "out.csv", newline="") as f:
        rows = list(csv.reader(f))
    assert rows[0] == ["time"] + fs.OUTPUTS
    times = np.array([float(r[0]) for r in rows[1:]])
    fs.assert_same_bits(times, grid, "communication points")
    expected = driver_outputs(unzipdir, model_description.guid, 10.0, grid,
                              fs.scenario_inputs(grid), tmp_path)
    # FMPy writes each value with str() of a NumPy double.
    for row, values in zip(rows[1:], expected):
        assert row[1:] == [str(np.float64(v)) for v in values], row[0]
