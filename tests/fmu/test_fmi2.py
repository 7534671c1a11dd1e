"""Quaystone-fmi2.fmu as FMPy reads, validates and simulates it: the same
names, value references, units and descriptions as Quaystone.fmu, the FMI 2.0
attributes and ModelStructure, results bit-equal to the FMI 1.0 FMU, and FMU
states saved, serialised and restored through FMPy's own FMU2Slave."""

import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET
import zipfile
import zlib

import numpy as np
import pytest
from fmpy import simulate_fmu
from fmpy.fmi2 import FMU2Slave
from fmpy.validation import validate_fmu

import fmu_support as fs

FMPY = os.path.join(os.path.dirname(sys.executable), "fmpy")
sys.path.insert(0, os.path.join(os.environ.get("QUAYSTONE_SOURCE_DIR", ""), "model"))
import variables  # noqa: E402


def root_of(path):
    with zipfile.ZipFile(path) as zf:
        return ET.fromstring(zf.read("modelDescription.xml"))


def test_fmpy_finds_no_problem(fmu2_path):
    assert validate_fmu(fmu2_path) == []
    run = subprocess.run([FMPY, "validate", fmu2_path], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0 and "No problems found." in run.stdout, run.stdout + run.stderr


def test_same_variables_as_the_fmi1_description(fmu_path, fmu2_path):
    one = [(v.get("name"), v.get("valueReference"), v.get("description"), v.find("Real").get("unit"))
           for v in root_of(fmu_path).iter("ScalarVariable")]
    two = [(v.get("name"), v.get("valueReference"), v.get("description"), v.find("Real").get("unit"))
           for v in root_of(fmu2_path).iter("ScalarVariable")]
    assert len(two) == 306 and two == one


def test_causality_variability_initial_and_starts(fmu2_path, fmu_path):
    starts = {v.get("valueReference"): v.find("Real").get("start")
              for v in root_of(fmu_path).iter("ScalarVariable")}
    kinds = {}
    vr = 0
    for (name, block, r, c, kind, *_rest) in variables.QUANTITIES:
        if block != "T":
            for _ in range(r * c):
                kinds[vr] = kind
                vr += 1
    expected = {"parameter": ("parameter", "fixed", "exact"), "initial": ("parameter", "fixed", "exact"),
                "computed": ("calculatedParameter", "fixed", "calculated"),
                "input": ("input", "continuous", None), "output": ("output", "continuous", "calculated")}
    for v in root_of(fmu2_path).iter("ScalarVariable"):
        r = int(v.get("valueReference"))
        want = expected.get(kinds[r], ("local", "continuous", "calculated"))
        assert (v.get("causality"), v.get("variability"), v.get("initial")) == want, v.get("name")
        start = v.find("Real").get("start")
        if want[2] == "calculated":
            assert start is None, v.get("name")
        else:
            assert start == starts[str(r)], v.get("name")
    assert sum(k == "parameter" or k == "initial" for k in kinds.values()) == 36


def test_capabilities_categories_and_model_structure(fmu2_path, model_description2):
    root = root_of(fmu2_path)
    cs = root.find("CoSimulation").attrib
    assert cs["canHandleVariableCommunicationStepSize"] == "true"
    assert cs["canGetAndSetFMUstate"] == cs["canSerializeFMUstate"] == "true"
    for flag in ("providesDirectionalDerivative", "canInterpolateInputs", "canRunAsynchronuously"):
        assert cs[flag] == "false"
    assert cs["maxOutputDerivativeOrder"] == "0"
    assert [c.get("name") for c in root.iter("Category")] == [
        "logStatusError", "logStatusDiscard", "logCalls", "logAll"]
    variables_ = list(root.iter("ScalarVariable"))
    outputs = [u.attrib for u in root.find("ModelStructure/Outputs")]
    assert outputs == [{"index": str(i + 1), "dependencies": ""}
                       for i, v in enumerate(variables_) if v.get("causality") == "output"]
    unknowns = [u.attrib for u in root.find("ModelStructure/InitialUnknowns")]
    listed = [int(u["index"]) for u in unknowns]
    assert listed == sorted(i + 1 for i, v in enumerate(variables_)
                            if v.get("causality") in ("output", "calculatedParameter"))
    known = {i + 1 for i, v in enumerate(variables_)
             if v.get("initial") == "exact" or v.get("causality") == "input"}
    for u in unknowns:
        deps = [int(d) for d in u["dependencies"].split()]
        assert deps == sorted(deps) and set(deps) <= known, u


def initialised(guid, unzipdir, name, values):
    fmu = FMU2Slave(guid=guid, unzipDirectory=unzipdir, modelIdentifier="Quaystone", instanceName=name)
    fmu.instantiate()
    fmu.setupExperiment(startTime=0.0)
    fmu.enterInitializationMode()
    if values:
        fmu.setReal(list(values), list(values.values()))
    fmu.exitInitializationMode()
    return fmu


def test_initial_dependencies_are_the_ones_the_library_has(model_description2, tmp_path):
    """Each known moved on its own changes exactly the initial unknowns that
    list it (generic, finite values)."""
    import fmpy
    unzipdir = fmpy.extract(fs.FMU2, unzipdir=str(tmp_path / "u"))
    variables_ = model_description2.modelVariables
    unknowns = {u.variable.valueReference: {d.valueReference for d in u.dependencies}
                for u in model_description2.initialUnknowns}
    knowns = [v.valueReference for v in variables_ if v.initial == "exact" or v.causality == "input"]
    base = {vr: 0.37 + 0.011 * vr for vr in knowns}
    fmu = initialised(model_description2.guid, unzipdir, "base", base)
    reference = fmu.getReal(sorted(unknowns))
    fmu.terminate()
    fmu.freeInstance()
    seen = {vr: set() for vr in unknowns}
    for known in knowns:
        moved = dict(base)
        moved[known] = base[known] * 1.7 + 0.3
        fmu = initialised(model_description2.guid, unzipdir, "moved", moved)
        values = fmu.getReal(sorted(unknowns))
        fmu.terminate()
        fmu.freeInstance()
        for vr, a, b in zip(sorted(unknowns), reference, values):
            if fs.bits(a) != fs.bits(b):
                seen[vr].add(known)
    assert seen == unknowns


@pytest.mark.parametrize("stop_time, interval", [(1.0, None), (3.0, 0.0375), (20.0, 0.5), (10.0, 0.125)])
def test_simulation_is_bit_equal_to_the_fmi1_fmu(fmu_path, fmu2_path, stop_time, interval):
    grid = fs.communication_grid(stop_time, interval or 0.002)
    common = dict(stop_time=stop_time, output_interval=interval, input=fs.input_signal(grid),
                  start_values={"initialPose[3]": 3.0, "mass": 2.6e6}, output=fs.OUTPUTS)
    one = simulate_fmu(fmu_path, **common)
    two = simulate_fmu(fmu2_path, **common)
    fs.assert_same_bits(two["time"], one["time"], "communication points")
    for name in fs.OUTPUTS:
        fs.assert_same_bits(two[name], one[name], name)
    assert np.all(np.abs([two[n][-1] for n in fs.OUTPUTS]) > 0)


def test_the_last_step_one_rounding_past_the_stop_time_succeeds(fmu2_path):
    # 0.1 s steps to 0.3 s: FMPy's last point is 0.30000000000000004.
    result = simulate_fmu(fmu2_path, stop_time=0.3, output_interval=0.1)
    assert len(result) == 4


def test_fmu_state_through_fmpys_wrapper(model_description2, tmp_path):
    import fmpy
    unzipdir = fmpy.extract(fs.FMU2, unzipdir=str(tmp_path / "u"))
    fmu = initialised(model_description2.guid, unzipdir, "state", {})
    inputs = fs.scenario_inputs(np.arange(200) * 0.1)

    def run(fmu, start, count):
        out = []
        for k in range(start, start + count):
            fmu.setReal(fs.INPUT_REFS, list(inputs[k]))
            fmu.doStep(currentCommunicationPoint=0.1 * k, communicationStepSize=0.1)
            out.append(fmu.getReal(list(range(306))))
        return np.array(out)

    run(fmu, 0, 50)
    state = fmu.getFMUstate()
    blob = fmu.serializeFMUstate(state)
    first = run(fmu, 50, 100)
    fmu.setFMUstate(state)
    fs.assert_same_bits(run(fmu, 50, 100), first, "after setFMUstate")
    # The documented bytes: magic, FMI 2.0, the length, the CRC-32 at the end.
    data = bytes(blob)
    assert data[:8] == b"\x89QSS\r\n\x1a\n"
    assert int.from_bytes(data[12:16], "little") == 2
    assert int.from_bytes(data[16:20], "little") == len(data)
    assert int.from_bytes(data[-4:], "little") == zlib.crc32(data[:-4])
    other = initialised(model_description2.guid, unzipdir, "other", {})
    copy = other.deSerializeFMUstate(blob)
    other.setFMUstate(copy)
    fs.assert_same_bits(run(other, 50, 100), first, "in another instance")
    other.freeFMUstate(copy)
    fmu.freeFMUstate(state)
    for f in (fmu, other):
        f.terminate()
        f.freeInstance()
