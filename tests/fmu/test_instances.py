"""Several instances in one Python process, and what FMPy shows when the
library refuses an instantiation."""

import subprocess
import sys
import textwrap
from ctypes import byref

import numpy as np
import pytest
from fmpy.fmi1 import (fmi1CallbackAllocateMemoryTYPE, fmi1CallbackFreeMemoryTYPE,
                       fmi1CallbackFunctions, fmi1CallbackLoggerTYPE)
from fmpy import calloc, free
from fmpy.logging import addLoggerProxy

import fmu_support as fs


def slave(unzipdir, guid, name):
    return fs.FMU1CheckedSlave(guid=guid, unzipDirectory=unzipdir, modelIdentifier="Quaystone", instanceName=name)


def test_interleaved_instances_match_separate_runs(unzipdir, model_description, tmp_path):
    grid = fs.communication_grid(5.0, 0.05)
    scales = [1.0, -0.5, 3.0]
    inputs = [fs.scenario_inputs(grid, s) for s in scales]
    slaves = [slave(unzipdir, model_description.guid, f"ship{i}") for i in range(len(scales))]
    outputs = [[] for _ in slaves]
    for s, u, out in zip(slaves, inputs, outputs):
        s.instantiate()
        assert s.component, "instantiation refused"
        s.setReal(fs.INPUT_REFS, list(u[0]))
        s.initialize(tStart=0.0, stopTime=5.0)
        out.append(s.getReal(fs.OUTPUT_REFS))
    for k in range(len(grid) - 1):
        for s, u, out in zip(slaves, inputs, outputs):
            s.setReal(fs.INPUT_REFS, list(u[k]))
            s.doStep(grid[k], grid[k + 1] - grid[k])
            out.append(s.getReal(fs.OUTPUT_REFS))
    for s in slaves:
        s.terminate()
        s.freeInstance()
    for i, (u, out) in enumerate(zip(inputs, outputs)):
        rows, status = fs.run_driver(fs.extracted_library(unzipdir), model_description.guid, 5.0,
                                     grid, u, tmp_path / f"table{i}.txt")
        assert status is None, status
        fs.assert_same_bits(out, [r[1:] for r in rows], f"instance {i}")
    assert not np.array_equal(outputs[0], outputs[1])


def wrong_guids(guid):
    return [guid.upper(), guid + "0", "{00000000-0000-0000-0000-000000000000}"]


# FMPy's proxy, which formats the message with its arguments before a Python
# logger sees it, is one per process: the logger registered last receives the
# messages of every FMI 1.0 instance, and calling it after it was freed
# crashes. So the tests' logger lives as long as the process.
MESSAGES = []


def _record(component, instance_name, status, category, message):
    MESSAGES.append((instance_name.decode(), status, category.decode(), message.decode()))


CALLBACKS = fmi1CallbackFunctions()
CALLBACKS.logger = fmi1CallbackLoggerTYPE(_record)
CALLBACKS.allocateMemory = fmi1CallbackAllocateMemoryTYPE(calloc)
CALLBACKS.freeMemory = fmi1CallbackFreeMemoryTYPE(free)
CALLBACKS.stepFinished = None


@pytest.mark.parametrize("which", range(3))
def test_wrong_guid_reaches_a_python_logger(unzipdir, model_description, which):
    """As simulate_fmu(logger=...) sets it up."""
    wrong = wrong_guids(model_description.guid)[which]
    addLoggerProxy(byref(CALLBACKS))
    MESSAGES.clear()
    fmu = slave(unzipdir, wrong, "wrongGuid")
    fmu.instantiate(functions=CALLBACKS)
    fmu.freeLibrary()
    assert fmu.component is None
    assert MESSAGES == [("wrongGuid", 3, "error",
                         f"Wrong GUID {wrong}. Expected {model_description.guid}.")]


def test_wrong_guid_in_fmpy_default_log(unzipdir, model_description):
    """FMPy's own callbacks print the message; in a fresh interpreter, since
    the proxy is shared by the whole process."""
    wrong = wrong_guids(model_description.guid)[0]
    script = textwrap.dedent(f"""
        from fmpy.fmi1 import FMU1Slave
        fmu = FMU1Slave(guid={wrong!r}, unzipDirectory={unzipdir!r},
                        modelIdentifier="Quaystone", instanceName="wrongGuid")
        fmu.instantiate()
        print("component", fmu.component)
    """)
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
    assert run.stdout.splitlines() == [
        f"[ERROR] Wrong GUID {wrong}. Expected {model_description.guid}.", "component None"]
