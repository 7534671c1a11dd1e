"""Quaystone-fmi3.fmu as FMPy reads, validates and simulates it: one Float64
variable per quantity (arrays row by row, the value reference of the first
element), time as the independent variable, the FMI 3.0 attributes and
ModelStructure, start values the library holds, results bit-equal to the FMI
1.0 and 2.0 FMUs, the arrays equal to FMI 1.0's 306 reals, FMU states through
FMPy's FMU3Slave, and no logging unless it is switched on."""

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
from fmpy.fmi3 import FMU3Slave, fmi3LogMessageCallback
from fmpy.validation import validate_fmu

import fmu_support as fs

FMPY = os.path.join(os.path.dirname(sys.executable), "fmpy")
sys.path.insert(0, os.path.join(os.environ.get("QUAYSTONE_SOURCE_DIR", ""), "model"))
import variables  # noqa: E402

TIME = 306
INPUT_ARRAYS = fs.INPUT_ARRAYS
OUTPUT_ARRAYS = fs.OUTPUT_ARRAYS
array_signal = fs.array_signal


def root_of(path):
    with zipfile.ZipFile(path) as zf:
        return ET.fromstring(zf.read("modelDescription.xml"))


def quantities():
    """(name, first value reference, rows, columns, kind, units) of every
    quantity of the table that has value references."""
    out, vr = [], 0
    for (name, block, r, c, kind, units, *_rest) in variables.QUANTITIES:
        if block != "T":
            out.append((name, vr, r, c, kind, units))
            vr += r * c
    return out


def slave(unzipdir, guid, name="ship"):
    return FMU3Slave(guid=guid, unzipDirectory=unzipdir, modelIdentifier="Quaystone",
                     instanceName=name)


def initialised(guid, unzipdir, name="ship", values=None, stop=None):
    fmu = slave(unzipdir, guid, name)
    fmu.instantiate()
    fmu.enterInitializationMode(startTime=0.0, stopTime=stop)
    for vr, value in (values or {}).items():
        fmu.setFloat64([vr], list(value))
    fmu.exitInitializationMode()
    return fmu


def test_fmpy_finds_no_problem(fmu3_path):
    assert validate_fmu(fmu3_path) == []
    for command, expected in (("validate", "No problems found."),
                              ("info", "FMI Version        3.0")):
        run = subprocess.run([FMPY, command, fmu3_path], capture_output=True, text=True,
                             timeout=120)
        assert run.returncode == 0 and expected in run.stdout, run.stdout + run.stderr


def test_one_variable_per_quantity(model_description3):
    by_name = {v.name: v for v in model_description3.modelVariables}
    assert len(by_name) == len(quantities()) + 1
    time = by_name["time"]
    assert (time.valueReference, time.causality, time.variability, time.start, time.unit) == (
        TIME, "independent", "continuous", None, "s")
    for name, vr, rows, columns, _kind, units in quantities():
        v = by_name[name]
        assert v.type == "Float64" and v.valueReference == vr, name
        shape = () if rows * columns == 1 else (rows,) if columns == 1 else (rows, columns)
        assert v.shape == shape, name
        # One unit for the whole array, or none when the rows differ (the
        # description then names them).
        per_row = units if isinstance(units, list) else [units]
        if len(set(per_row)) == 1:
            assert v.unit == per_row[0], name
        else:
            assert v.unit is None and ", ".join(per_row) in v.description, name
    assert len({v.valueReference for v in model_description3.modelVariables}) == len(by_name)


def test_attributes_as_in_fmi2_and_starts_the_library_holds(model_description3, model_description2,
                                                            unzipdir3):
    two = {v.valueReference: v for v in model_description2.modelVariables}
    fmu = slave(unzipdir3, model_description3.guid)
    fmu.instantiate()
    try:
        for v in model_description3.modelVariables:
            if v.name == "time":
                continue
            first = two[v.valueReference]
            # FMI 3.0 gives inputs initial="exact"; FMPy fills in the default.
            assert (v.causality, v.variability, v.initial) == (
                first.causality, first.variability, first.initial), v.name
            n = int(np.prod(v.shape)) if v.shape else 1
            held = fmu.getFloat64([v.valueReference], nValues=n)
            if v.initial == "exact":
                starts = [float(x) for x in v.start.split()]
                assert [fs.bits(x) for x in starts] == [fs.bits(x) for x in held], v.name
            else:
                assert v.start is None, v.name
    finally:
        fmu.freeInstance()


def test_capabilities_and_model_structure(fmu3_path, model_description3, model_description2):
    root = root_of(fmu3_path)
    cs = root.find("CoSimulation").attrib
    assert cs["modelIdentifier"] == "Quaystone"
    assert cs["canHandleVariableCommunicationStepSize"] == "true"
    assert cs["canGetAndSetFMUState"] == cs["canSerializeFMUState"] == "true"
    for flag in ("hasEventMode", "providesIntermediateUpdate", "mightReturnEarlyFromDoStep",
                 "providesDirectionalDerivatives"):
        assert cs[flag] == "false"
    assert [c.get("name") for c in root.iter("Category")] == ["logStatusError"]
    assert [(u.variable.name, u.dependencies) for u in model_description3.outputs] == [
        ("velocityOutput", []), ("positionOutput", [])]
    variables3 = model_description3.modelVariables
    unknowns = [u.variable for u in model_description3.initialUnknowns]
    assert unknowns == [v for v in variables3 if v.causality in ("output", "calculatedParameter")]
    # Whole variables: each depends on every quantity an element of it depends
    # on in the FMI 2.0 description.
    two = model_description2.modelVariables
    quantity = {}
    for v in variables3:
        n = int(np.prod(v.shape)) if v.shape else 1
        for k in range(n):
            if v.name != "time":
                quantity[two[v.valueReference + k].name] = v.name
    per_element = {}
    for u in model_description2.initialUnknowns:
        per_element.setdefault(quantity[u.variable.name], set()).update(
            quantity[d.name] for d in u.dependencies)
    for u in model_description3.initialUnknowns:
        assert {d.name for d in u.dependencies} == per_element[u.variable.name], u.variable.name


def test_initial_dependencies_are_the_ones_the_library_has(model_description3, unzipdir3):
    """Each known quantity moved on its own, set whole in initialization mode,
    changes exactly the initial unknowns that list it, as gets in
    initialization mode read them before it ends."""
    unknowns = {u.variable.valueReference: {d.valueReference for d in u.dependencies}
                for u in model_description3.initialUnknowns}
    sizes = {v.valueReference: int(np.prod(v.shape)) if v.shape else 1
             for v in model_description3.modelVariables}
    knowns = [v.valueReference for v in model_description3.modelVariables
              if v.initial == "exact"]
    base = {vr: [0.37 + 0.011 * (vr + k) for k in range(sizes[vr])] for vr in knowns}
    order = sorted(unknowns)
    total = sum(sizes[vr] for vr in order)

    def read(values):
        fmu = slave(unzipdir3, model_description3.guid, "moved")
        fmu.instantiate()
        fmu.enterInitializationMode(startTime=0.0)
        for vr, value in values.items():
            fmu.setFloat64([vr], value)
        during = fmu.getFloat64(order, nValues=total)
        fmu.exitInitializationMode()
        after = fmu.getFloat64(order, nValues=total)
        fmu.terminate()
        fmu.freeInstance()
        assert [fs.bits(x) for x in during] == [fs.bits(x) for x in after]
        out, at = {}, 0
        for vr in order:
            out[vr] = [fs.bits(x) for x in during[at:at + sizes[vr]]]
            at += sizes[vr]
        return out

    reference = read(base)
    seen = {vr: set() for vr in unknowns}
    for known in knowns:
        moved = dict(base)
        moved[known] = [x * 1.7 + 0.3 for x in base[known]]
        for vr, bits in read(moved).items():
            if bits != reference[vr]:
                seen[vr].add(known)
    assert seen == unknowns


@pytest.mark.parametrize("stop_time, interval", [(1.0, None), (3.0, 0.0375), (20.0, 0.5),
                                                 (10.0, 0.125)])
def test_simulation_is_bit_equal_to_the_fmi1_and_fmi2_fmus(fmu_path, fmu2_path, fmu3_path,
                                                           stop_time, interval):
    grid = fs.communication_grid(stop_time, interval or 0.002)
    starts = {"initialPose[3]": 3.0, "mass": 2.6e6}
    common = dict(stop_time=stop_time, output_interval=interval)
    one = simulate_fmu(fmu_path, input=fs.input_signal(grid), start_values=starts,
                       output=fs.OUTPUTS, **common)
    two = simulate_fmu(fmu2_path, input=fs.input_signal(grid), start_values=starts,
                       output=fs.OUTPUTS, **common)
    three = simulate_fmu(fmu3_path, input=array_signal(grid),
                         start_values={"initialPose": [0.0, 0.0, 3.0], "mass": 2.6e6},
                         output=OUTPUT_ARRAYS, **common)
    for other in (one, two):
        fs.assert_same_bits(three["time"], other["time"], "communication points")
        scalars = np.column_stack([other[n] for n in fs.OUTPUTS])
        arrays = np.column_stack([three[n] for n in OUTPUT_ARRAYS])
        fs.assert_same_bits(arrays, scalars, "outputs")
    assert np.all(np.abs(arrays[-1]) > 0)


def test_the_arrays_read_as_the_fmi1_fmus_306_reals(model_description, model_description3,
                                                    unzipdir, unzipdir3):
    one = fs.FMU1CheckedSlave(guid=model_description.guid, unzipDirectory=unzipdir,
                              modelIdentifier="Quaystone", instanceName="one")
    one.instantiate()
    three = slave(unzipdir3, model_description3.guid, "three")
    three.instantiate()
    every = [v.valueReference for v in model_description3.modelVariables if v.name != "time"]
    inputs = fs.scenario_inputs(np.arange(60) * 0.1)
    one.setReal(fs.INPUT_REFS, list(inputs[0]))
    one.initialize(tStart=0.0, stopTime=6.0)
    three.enterInitializationMode(startTime=0.0, stopTime=6.0)
    three.setFloat64([267, 270], list(inputs[0]))
    three.exitInitializationMode()
    try:
        for k in range(60):
            if k > 0:
                one.setReal(fs.INPUT_REFS, list(inputs[k]))
                three.setFloat64([267, 270], list(inputs[k]))
                one.doStep(0.1 * (k - 1), 0.1)
                three.doStep(0.1 * (k - 1), 0.1)
            fs.assert_same_bits(three.getFloat64(sorted(every), nValues=306),
                                one.getReal(list(range(306))), f"after step {k}")
        assert three.getFloat64([TIME])[0] == pytest.approx(5.9)
    finally:
        one.terminate()
        one.freeInstance()
        three.terminate()
        three.freeInstance()


def test_the_last_step_one_rounding_past_the_stop_time_succeeds(fmu3_path):
    # 0.1 s steps to 0.3 s: FMPy's last point is 0.30000000000000004.
    result = simulate_fmu(fmu3_path, stop_time=0.3, output_interval=0.1)
    assert len(result) == 4


def test_fmu_state_through_fmpys_wrapper(model_description3, unzipdir3):
    fmu = initialised(model_description3.guid, unzipdir3, "state")
    inputs = fs.scenario_inputs(np.arange(200) * 0.1)
    every = sorted(v.valueReference for v in model_description3.modelVariables
                   if v.name != "time")

    def run(fmu, start, count):
        out = []
        for k in range(start, start + count):
            fmu.setFloat64([267, 270], list(inputs[k]))
            fmu.doStep(currentCommunicationPoint=0.1 * k, communicationStepSize=0.1)
            out.append(fmu.getFloat64(every, nValues=306))
        return np.array(out)

    run(fmu, 0, 50)
    state = fmu.getFMUState()
    blob = fmu.serializeFMUState(state)
    first = run(fmu, 50, 100)
    fmu.setFMUState(state)
    fs.assert_same_bits(run(fmu, 50, 100), first, "after setFMUState")
    # The documented bytes, with FMI 3.0's own tag and the token.
    data = bytes(blob)
    assert data[:8] == b"\x89QSS\r\n\x1a\n"
    assert int.from_bytes(data[12:16], "little") == 3
    assert int.from_bytes(data[16:20], "little") == len(data)
    assert data[24:24 + len(model_description3.guid)] == model_description3.guid.encode()
    assert int.from_bytes(data[-4:], "little") == zlib.crc32(data[:-4])
    other = initialised(model_description3.guid, unzipdir3, "other")
    copy = other.deserializeFMUState(blob)
    other.setFMUState(copy)
    fs.assert_same_bits(run(other, 50, 100), first, "in another instance")
    other.freeFMUState(copy)
    fmu.freeFMUState(state)
    for f in (fmu, other):
        f.terminate()
        f.freeInstance()


MESSAGES = []


def _keep(environment, status, category, message):
    MESSAGES.append((status, category.decode(), message.decode()))


def test_messages_only_with_logging_on(model_description3, unzipdir3):
    for logging_on in (False, True):
        MESSAGES.clear()
        fmu = slave(unzipdir3, model_description3.guid + "0", "wrong")
        with pytest.raises(Exception, match="Failed to instantiate"):
            fmu.instantiate(loggingOn=logging_on, logMessage=_keep)
        fmu.freeLibrary()
        if logging_on:
            assert MESSAGES == [(3, "logStatusError",
                                 "fmi3InstantiateCoSimulation: wrong instantiation token "
                                 f"{model_description3.guid}0, expected {model_description3.guid}")]
        else:
            assert MESSAGES == []


def test_documented_snippet_reads_wave_system_as_a_six_by_six_array(fmu3_path, tmp_path):
    """The FMPy snippet for Quaystone-fmi3.fmu in docs/using-the-fmus.md runs
    as written and reads waveSystem as a 6 x 6 array."""
    page = open(os.path.join(os.environ["QUAYSTONE_SOURCE_DIR"], "docs", "using-the-fmus.md")).read()
    snippet = re.search(r"```python run\n(# Quaystone-fmi3\.fmu.*?)```", page, re.S).group(1)
    snippet = snippet.replace("build/release/Quaystone-fmi3.fmu", fmu3_path)
    run = subprocess.run([sys.executable, "-c", snippet], capture_output=True, text=True,
                         timeout=300, cwd=tmp_path)
    assert run.returncode == 0, run.stdout + run.stderr
    assert "(6, 6)" in run.stdout
