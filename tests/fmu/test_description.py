"""The model description inside Quaystone.fmu, as FMPy reads and checks it."""

import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET
import zipfile
from pathlib import Path

import pytest
from fmpy.fmi1 import FMU1Slave
from fmpy.validation import validate_fmu

import fmu_support as fs

FMPY = os.path.join(os.path.dirname(sys.executable), "fmpy")

# Value references of the matrices and vectors the initial equations build.
COMPUTED = (set(range(36, 42)) | set(range(48, 102)) | set(range(105, 123))
            | set(range(126, 135)) | set(range(138, 156)) | set(range(159, 168))
            | set(range(174, 198)) | set(range(204, 213)) | set(range(216, 225)))


def description_root(fmu_path):
    with zipfile.ZipFile(fmu_path) as zf:
        return ET.fromstring(zf.read("modelDescription.xml"))


def test_fmpy_finds_no_problem(fmu_path):
    assert validate_fmu(fmu_path) == []


@pytest.mark.parametrize("command, expected", [
    ("info", ["FMI Version        1.0", "Co-Simulation", "Variables          306",
              "controlForce[1]", "positionOutput[3]"]),
    ("validate", ["No problems found."]),
])
def test_command_line(fmu_path, command, expected):
    run = subprocess.run([FMPY, command, fmu_path], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
    for text in expected:
        assert text in run.stdout


def test_header_and_capabilities(fmu_path, model_description):
    root = description_root(fmu_path)
    assert {k: root.get(k) for k in ("fmiVersion", "modelIdentifier", "variableNamingConvention",
                                     "numberOfContinuousStates", "numberOfEventIndicators")} == {
        "fmiVersion": "1.0", "modelIdentifier": "Quaystone",
        "variableNamingConvention": "structured",
        "numberOfContinuousStates": "0", "numberOfEventIndicators": "0"}
    assert re.fullmatch(r"\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\}",
                        root.get("guid"))
    assert root.find("DefaultExperiment").attrib == {"startTime": "0", "stopTime": "100"}
    capabilities = root.find("Implementation/CoSimulation_StandAlone/Capabilities")
    assert capabilities.attrib == {
        "canHandleVariableCommunicationStepSize": "true",
        "canHandleEvents": "false", "canRejectSteps": "false",
        "canInterpolateInputs": "false", "canRunAsynchronuously": "false",
        "canBeInstantiatedOnlyOncePerProcess": "false",
        "canNotUseMemoryManagementFunctions": "false", "maxOutputDerivativeOrder": "0"}
    assert model_description.coSimulation.modelIdentifier == "Quaystone"
    assert model_description.modelExchange is None


def test_one_variable_per_value_reference(model_description):
    variables = model_description.modelVariables
    assert [v.valueReference for v in variables] == list(range(306))
    assert len({v.name for v in variables}) == 306
    assert all(v.type == "Real" for v in variables)


@pytest.mark.parametrize("name, vr, unit", [
    ("waveFrequency[1]", 0, "rad/s"), ("waveDamping[3]", 5, "1"), ("initialPose[3]", 8, "rad"),
    ("mass", 9, "kg"), ("yawInertia", 11, "kg.m2"), ("biasTimeConstant[2]", 13, "s"),
    ("cutoffFrequency[1]", 18, "rad/s"), ("velocityGain[3]", 26, "1"),
    ("waveStateInitial[1]", 27, "m.s"), ("velocityInitial[3]", 35, "rad/s"),
    ("biasInitial[3]", 38, "N.m"), ("positionInitial[1]", 39, "m"),
    ("waveSystem[1,1]", 48, "1"), ("waveSystem[4,1]", 66, "1"), ("measuredNorth", 135, "m"),
    ("measuredHeading", 137, "rad"), ("gainK1[5,2]", 187, "rad/s"), ("k1Upper[1]", 192, "1"),
    ("k1Lower[3]", 197, "rad/s"), ("rotation[1,2]", 244, "1"), ("waveState[1]", 276, "m.s"),
    ("velocityEstimate[1]", 282, "m/s"), ("positionRate[3]", 305, "rad/s"),
])
def test_structured_names_and_units(model_description, name, vr, unit):
    v = model_description.modelVariables[vr]
    assert (v.name, v.valueReference, v.unit) == (name, vr, unit)


def test_causality_and_variability(fmu_path):
    # As written: FMPy translates FMI 1.0 terms into those of FMI 2.0.
    for v in description_root(fmu_path).iter("ScalarVariable"):
        r = int(v.get("valueReference"))
        if 267 <= r <= 272:
            expected = ("input", "continuous")
        elif 264 <= r <= 266 or 273 <= r <= 275:
            expected = ("output", "continuous")
        elif r < 42 or r in COMPUTED:
            expected = ("internal", "parameter")
        else:
            expected = ("internal", "continuous")
        name = v.get("name")
        assert (v.get("causality"), v.get("variability")) == expected, name
        assert ("computed at initialisation" in v.get("description")) == (r in COMPUTED), name


def test_inputs_and_outputs(model_description):
    def ports(causality):
        return [(v.name, v.valueReference, v.unit, v.start)
                for v in model_description.modelVariables if v.causality == causality]

    assert ports("input") == [
        ("controlForce[1]", 267, "N", "0"), ("controlForce[2]", 268, "N", "0"),
        ("controlForce[3]", 269, "N.m", "0"), ("measuredPosition[1]", 270, "m", "0"),
        ("measuredPosition[2]", 271, "m", "0"), ("measuredPosition[3]", 272, "rad", "0")]
    assert [p[:3] for p in ports("output")] == [
        ("velocityOutput[1]", 264, "m/s"), ("velocityOutput[2]", 265, "m/s"),
        ("velocityOutput[3]", 266, "rad/s"), ("positionOutput[1]", 273, "m"),
        ("positionOutput[2]", 274, "m"), ("positionOutput[3]", 275, "rad")]


def test_units_are_declared(fmu_path, model_description):
    declared = [u.get("unit") for u in description_root(fmu_path).iter("BaseUnit")]
    assert len(declared) == len(set(declared))
    assert {v.unit for v in model_description.modelVariables} == set(declared)
    assert {"N", "N.m", "m", "rad", "m/s", "rad/s", "kg", "kg.m2", "s", "1"} <= set(declared)


def test_start_values_are_what_the_library_holds(model_description, unzipdir):
    fmu = FMU1Slave(guid=model_description.guid, unzipDirectory=unzipdir,
                    modelIdentifier="Quaystone", instanceName="start")
    fmu.instantiate()
    assert fmu.component, "instantiation refused"
    try:
        held = fmu.getReal(list(range(306)))
    finally:
        fmu.freeInstance()
    for v in model_description.modelVariables:
        assert v.start is not None, v.name
        assert len(re.sub(r"[-.]|e.*", "", v.start).lstrip("0")) <= 17, v.start
        assert fs.bits(float(v.start)) == fs.bits(held[v.valueReference]), v.name
    assert float(model_description.modelVariables[11].start) == 2351795416.6667


def generate(model_dir, out_dir, version):
    out_dir.mkdir()
    subprocess.run([sys.executable, str(model_dir / "generate.py"), "--version", version,
                    "--header", str(out_dir / "model_table.h"),
                    "--description", str(out_dir / "modelDescription.xml")], check=True)
    xml = (out_dir / "modelDescription.xml").read_text()
    guid = re.search(r'guid="([^"]*)"', xml).group(1)
    assert f'guidFmi1[] = "{guid}";' in (out_dir / "model_table.h").read_text()
    return xml, guid


def test_guid_follows_the_description(tmp_path, fmu_path):
    """Masters cache unpacked FMUs by GUID: any change of the description or
    of the version must give a new one, and the same sources the same one."""
    source = Path(os.environ["QUAYSTONE_SOURCE_DIR"]) / "model"
    model = tmp_path / "model"
    shutil.copytree(source, model, ignore=shutil.ignore_patterns("__pycache__"))
    xml, guid = generate(model, tmp_path / "same", fs.VERSION)
    with zipfile.ZipFile(fmu_path) as zf:
        assert zf.read("modelDescription.xml").decode() == xml
    _, other_version = generate(model, tmp_path / "version", fs.VERSION + ".1")
    table = model / "variables.py"
    text = table.read_text()
    assert text.count('"Ship mass"') == 1
    table.write_text(text.replace('"Ship mass"', '"Ship mass, displacement"'))
    _, other_text = generate(model, tmp_path / "text", fs.VERSION)
    assert len({guid, other_version, other_text}) == 3
