"""The vessel's FMI 2.0 model description, generated from the one table:
FMPy validates it (schema, names, model structure); its variables are the
library's, by name, value reference and start value bit for bit; and the
variables section of docs/vessel.md is what the table gives."""

import os
import re
import subprocess
import sys

import fmpy
import pytest

import probe
import vessel_reference as ref

SOURCE = os.environ.get("QUAYSTONE_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
DESCRIPTION = os.environ.get("VESSEL_DESCRIPTION", "")


@pytest.fixture(scope="module")
def description():
    assert os.path.isfile(DESCRIPTION), "VESSEL_DESCRIPTION is not set: run these tests through CTest"
    return fmpy.read_model_description(DESCRIPTION, validate=True, validate_variable_names=True,
                                       validate_model_structure=True)


def test_fmpy_validates_it(description):
    assert description.fmiVersion == "2.0"
    assert description.coSimulation.modelIdentifier == "QuaystoneVessel"
    assert description.defaultExperiment.stepSize == "0.1"
    assert re.fullmatch(r"\{[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}\}", description.guid)
    header = os.path.join(os.path.dirname(DESCRIPTION), "vessel_table.h")
    with open(header, encoding="utf-8") as f:
        assert f'guid[] = "{description.guid}"' in f.read()


def test_its_variables_are_the_librarys(description):
    variables = description.modelVariables
    assert [v.valueReference for v in variables] == list(range(66))
    by_name = {v.name: v for v in variables}
    # The reference's hand-written map names the same value references.
    for name, vr in ref.VR.items():
        first = by_name.get(name) or by_name[f"{name}[1]"]
        assert first.valueReference == vr, name
    kinds = [v.causality for v in variables]
    assert kinds == ["parameter"] * 40 + ["input"] * 6 + ["output"] * 18 + ["parameter", "input"]
    assert by_name["seed"].type == "Integer" and by_name["seed"].start == "1"
    assert by_name["controlOnEstimate"].type == "Boolean"
    assert by_name["controlOnEstimate"].start == "false"
    library = probe.Probe().real_list()
    for v in variables[:46]:
        assert probe.bits(float(v.start)) == probe.bits(library[v.valueReference]), v.name
    for v in variables[46:64]:
        assert v.start is None and v.initial == "calculated", v.name
    assert [u.variable.name for u in description.outputs] == [v.name for v in variables[46:64]]
    assert all(u.dependencies == [] for u in description.outputs)


def test_the_variables_section_of_the_page_is_what_the_table_gives():
    subprocess.run([sys.executable, os.path.join(SOURCE, "model", "vessel_generate.py"),
                    "--version", os.environ.get("QUAYSTONE_VERSION", "0"),
                    "--check-page", os.path.join(SOURCE, "docs", "vessel.md")], check=True)
