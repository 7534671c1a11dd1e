"""Where FMPy's FMI 1.0 handling meets the slave: the fmuLocation it passes,
the stop time it passes, and the status codes its wrappers read."""

import re
import subprocess
import sys
import textwrap

import fmpy
import numpy as np
import pytest
from fmpy import simulate_fmu
from fmpy.fmi1 import FMICallException

import fmu_support as fs

PINNED_FMPY = "0.3.32"


def test_unpacked_folder_given_as_percent_encoded_uri(fmu_path, tmp_path):
    grid = fs.communication_grid(1.0, 0.002)
    signal = fs.input_signal(grid)
    folder = tmp_path / "unpacked ø folder"
    fmpy.extract(fmu_path, unzipdir=folder)
    calls = []
    result = simulate_fmu(str(folder), stop_time=1.0, input=signal, fmi_call_logger=calls.append)
    instantiate = next(c for c in calls if c.startswith("fmi1InstantiateSlave("))
    location = re.search(r'fmuLocation="([^"]*)"', instantiate).group(1)
    assert location == folder.as_uri()
    assert location.startswith("file:///") and not location.endswith("/")
    assert "%20" in location and "%C3%B8" in location
    reference = simulate_fmu(fmu_path, stop_time=1.0, input=signal)
    fs.assert_same_bits(np.column_stack([result[n] for n in fs.OUTPUTS]),
                        np.column_stack([reference[n] for n in fs.OUTPUTS]), "outputs")


def test_step_past_the_stop_time_raises(unzipdir, model_description):
    fmu = fs.FMU1CheckedSlave(guid=model_description.guid, unzipDirectory=unzipdir,
                                    modelIdentifier="Quaystone", instanceName="stop")
    fmu.instantiate()
    assert fmu.component, "instantiation refused"
    try:
        fmu.initialize(tStart=0.0, stopTime=0.5)
        fmu.doStep(0.0, 0.5)
        for _ in range(2):
            with pytest.raises(FMICallException) as failure:
                fmu.doStep(0.5, 0.1)
            assert failure.value.status == 3
        with pytest.raises(FMICallException):
            fmu.cancelStep()
        fmu.terminate()
    finally:
        fmu.freeInstance()


@pytest.mark.parametrize("set_stop_time", [True, False])
def test_simulate_fmu_overshooting_the_stop_time(fmu_path, unzipdir, model_description,
                                                 set_stop_time):
    """FMPy's last communication point for 0.3 s in steps of 0.1 s is
    3 * 0.1 = 0.30000000000000004, a rounding past the stop time it passed:
    within 1e-9 of it, the slave ends that step on the stop time."""
    fmu = fs.FMU1CheckedSlave(guid=model_description.guid, unzipDirectory=unzipdir,
                                    modelIdentifier="Quaystone", instanceName="overshoot")
    fmu.instantiate()
    assert fmu.component, "instantiation refused"
    try:
        result = simulate_fmu(fmu_path, stop_time=0.3, output_interval=0.1, fmu_instance=fmu,
                              fmi_type="CoSimulation", set_stop_time=set_stop_time)
        assert list(result["time"]) == [0.0, 0.1, 0.2, 3 * 0.1]
    finally:
        fmu.freeInstance()


@pytest.mark.skipif(fmpy.__version__ != PINNED_FMPY, reason="documents FMPy " + PINNED_FMPY)
def test_pinned_fmpy_reads_a_failed_step_as_a_string(unzipdir, model_description):
    """Why the tests use FMU1CheckedSlave: with FMPy's own FMU1Slave
    the fmiError of a step past the stop time is read as a char pointer and
    the interpreter dies. When this fails, FMPy checks the status itself."""
    script = textwrap.dedent(f"""
        from fmpy.fmi1 import FMU1Slave
        fmu = FMU1Slave(guid={model_description.guid!r}, unzipDirectory={unzipdir!r},
                        modelIdentifier="Quaystone", instanceName="unchecked")
        fmu.instantiate()
        assert fmu.component
        fmu.initialize(tStart=0.0, stopTime=0.5)
        fmu.doStep(0.0, 0.5)
        print("stepped")
        fmu.doStep(0.5, 0.1)
        print("survived")
    """)
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert run.returncode < 0 and run.stdout.split() == ["stepped"], run.stdout + run.stderr
