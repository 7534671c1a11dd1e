"""Quaystone-vessel.fmu in FMPy as a user meets it: it validates, its
description is the one the table gives (with its source files listed), every
run of the vessel's digests played through FMPy's FMU2Slave gives the core's
bits, and a master that steps other than 0.1 s is told so."""

import os
import re
import struct
import zipfile
from pathlib import Path

import numpy as np
import pytest
from fmpy import dump, extract, read_model_description, simulate_fmu
from fmpy.fmi2 import FMU2Slave
from fmpy.validation import validate_fmu

import fmu_support as fs

SOURCE = Path(os.environ.get("QUAYSTONE_SOURCE_DIR", ""))
BINARY = Path(os.environ.get("QUAYSTONE_BINARY_DIR", ""))
FNV_OFFSET, FNV_PRIME, MASK = 0xcbf29ce484222325, 0x100000001b3, (1 << 64) - 1
REALS = 64


def test_fmpy_validates_it_and_prints_its_information(vessel_fmu_path, capsys):
    assert validate_fmu(vessel_fmu_path) == []
    dump(vessel_fmu_path)
    out = capsys.readouterr().out
    assert "Quaystone vessel" in out and "controlOnEstimate" in out


def test_the_packed_description_is_the_generated_one_with_its_source_files(vessel_fmu_path):
    with zipfile.ZipFile(vessel_fmu_path) as archive:
        packed = archive.read("modelDescription.xml").decode()
    generated = (BINARY / "src" / "vessel" / "generated" / "modelDescription.xml").read_text()
    without = re.sub(r">\n    <SourceFiles>.*?</SourceFiles>\n  </CoSimulation>", "/>", packed,
                     flags=re.S)
    assert without == generated
    description = read_model_description(vessel_fmu_path, validate=True)
    assert description.coSimulation.modelIdentifier == "QuaystoneVessel"
    assert not description.coSimulation.canHandleVariableCommunicationStepSize
    assert description.defaultExperiment.stepSize == "0.1"
    assert [c.name for c in description.logCategories] == \
        ["logStatusError", "logStatusDiscard", "logCalls", "logAll"]


def digest_runs():
    runs = []
    for line in (SOURCE / "tests" / "vessel" / "digests.txt").read_text().splitlines():
        words = line.split()
        if words and words[0] == "run":
            name, seed, feedback, steps, digest = words[1:6]
            parameters = {int(vr): struct.unpack("<d", bytes.fromhex(bits)[::-1])[0]
                          for vr, bits in (w.split("=") for w in words[6:])}
            runs.append((name, int(seed), feedback == "1", int(steps), int(digest, 16), parameters))
    return runs


def fnv(values):
    digest = FNV_OFFSET
    for byte in np.asarray(values, dtype="<f8").tobytes():
        digest = ((digest ^ byte) * FNV_PRIME) & MASK
    return digest


@pytest.fixture(scope="module")
def unzipped(vessel_fmu_path, tmp_path_factory):
    return read_model_description(vessel_fmu_path), \
        extract(vessel_fmu_path, unzipdir=str(tmp_path_factory.mktemp("vessel")))


@pytest.mark.parametrize("run", digest_runs(), ids=lambda r: r[0])
def test_every_digest_run_through_fmpy_gives_the_cores_bits(unzipped, run):
    description, folder = unzipped
    # A wrapper per instance: FMPy's freeInstance unloads the library.
    fmu = FMU2Slave(guid=description.guid, unzipDirectory=folder,
                    modelIdentifier="QuaystoneVessel", instanceName="vessel")
    name, seed, feedback, steps, digest, parameters = run
    fmu.instantiate()
    fmu.setupExperiment(startTime=0.0)
    fmu.setInteger([64], [seed])
    fmu.setBoolean([65], [feedback])
    for vr, value in parameters.items():
        fmu.setReal([vr], [value])
    fmu.enterInitializationMode()
    fmu.exitInitializationMode()
    refs = list(range(REALS))
    seen = np.empty((steps + 1, REALS))
    seen[0] = fmu.getReal(refs)
    for k in range(steps):
        if feedback:     # the measurement and the true velocity as the estimate
            fmu.setReal(list(range(40, 46)), [*seen[k, 49:52], *seen[k, 55:58]])
        fmu.doStep(currentCommunicationPoint=k * 0.1, communicationStepSize=0.1)
        seen[k + 1] = fmu.getReal(refs)
    fmu.terminate()
    fmu.freeInstance()
    assert fnv(seen.ravel()) == digest, name


def test_simulate_fmu_runs_its_default_experiment_and_refuses_other_steps(vessel_fmu_path):
    # FMPy doubles the default step of 0.1 s until 400 s take at most 1000
    # steps: 0.4 s, four of the vessel's steps with the inputs held.
    result = simulate_fmu(vessel_fmu_path)
    assert len(result) == 1001 and result["time"][-1] == 400.0
    fine = simulate_fmu(vessel_fmu_path, output_interval=0.1)
    for name in ("truePosition[1]", "measuredPosition[3]", "controlForce[2]"):
        fs.assert_same_bits(result[name], fine[name][::4], name)
    assert abs(fine["truePosition[1]"][-1] - 30.0) < 2.0   # on station after the move
    messages = []
    with pytest.raises(Exception):
        simulate_fmu(vessel_fmu_path, stop_time=1.0, output_interval=0.25,
                     logger=lambda *args: messages.append(args[-1]))
    assert any(b"not a whole number of the vessel's steps" in m for m in messages)
