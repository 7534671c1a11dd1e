"""The FMU layer: names of the FMI 1.0/2.0 scalars in any FMI version (in
FMI 3.0 elements of Float64 arrays, row-major, from 1, moved as whole
arrays), and an unpacked FMU that outlives a close while a run is going on."""

from pathlib import Path

import pytest
from conftest import truth_of
from fmpy import read_model_description

from quaystone import fmu as fmu_layer
from quaystone.errors import InputError, RunError

FMI3 = Path(__file__).parent / "fixtures" / "fmi3_layout.xml"


@pytest.fixture(scope="module")
def fmi3():
    return fmu_layer.Layout(read_model_description(str(FMI3)))


@pytest.mark.parametrize("name,reference,offset", [
    ("waveFrequency[1]", 0, 0),
    ("waveFrequency[3]", 0, 2),
    ("mass", 9, 0),
    ("waveSystem[1,1]", 48, 0),
    ("waveSystem[1,2]", 48, 1),
    ("waveSystem[4,1]", 48, 18),
    ("waveSystem[6,6]", 48, 35),
    ("controlForce[2]", 267, 1),
    ("time", 306, 0),
])
def test_fmi3_names_are_array_elements_in_row_major_order(fmi3, name, reference, offset):
    element = fmi3.element(name)
    assert (element.value_reference, element.offset) == (reference, offset)


def test_fmi3_set_writes_whole_arrays_with_the_other_elements_at_their_starts(fmi3):
    assert fmi3.parameters() == ["waveFrequency[1]", "waveFrequency[2]", "waveFrequency[3]",
                                 "mass", "biasGain[1]", "biasGain[2]", "biasGain[3]"]
    write = fmi3.writer(["biasGain[3]", "mass", "waveFrequency[2]"])
    write.fill([7.0, 2.5e6, 0.6])
    assert list(write.references) == [21, 9, 0] and write.count == 3
    assert list(write.buffer) == [2.0, 2.0, 7.0, 2.5e6, 0.4, 0.6, 0.4]
    read = fmi3.reader(["velocityOutput[2]", "positionOutput[3]", "velocityOutput[1]"])
    assert list(read.references) == [264, 273] and read.size == 6
    assert read.positions == [1, 5, 0]


def test_fmi3_names_that_are_no_parameter_are_refused(fmi3):
    with pytest.raises(InputError, match=r"'waveSystem\[4,1\]' is not a parameter of the "
                                         r"observer \(computed by the model\)"):
        fmu_layer.check_parameter(fmi3, "waveSystem[4,1]")
    with pytest.raises(InputError, match=r"unknown parameter name 'bias\[3\]' "
                                         r"\(did you mean 'biasGain\[3\]'\?\)"):
        fmu_layer.check_parameter(fmi3, "bias[3]")
    with pytest.raises(InputError, match="not a parameter of the observer \\(an input\\)"):
        fmu_layer.parse_overrides(fmi3, ["controlForce[1]=1"])


def test_fmi1_names_are_their_own_value_references(fmu):
    layout = fmu_layer.Layout(fmu_layer.read_description(fmu))
    if layout.version != "1.0":
        pytest.skip("an FMI 1.0 layout")
    assert len(layout.elements) == 306
    write = layout.writer(["waveSystem[4,1]", "mass", "velocityGain[3]"])
    assert list(write.references) == [66, 9, 26] and write.size == 3


def test_close_during_a_run_waits_for_its_end(fmu, vessel):
    # A cancelled Dask task runs to its end while the campaign closes the FMU.
    description = fmu_layer.read_description(fmu)
    unpacked = fmu_layer.Fmu.unpack(fmu, description)
    truth = truth_of(vessel, unpacked, 5.0, 3)
    expected = unpacked.run(truth.time, truth.force, truth.measured, {"mass": 2.0e6})

    class CloseHalfway:
        # Called while the run goes on: after its steps, before it ends.
        def update(self, done):
            unpacked.close()
            assert Path(unpacked.unzipdir).is_dir()

    actual = unpacked.run(truth.time, truth.force, truth.measured, {"mass": 2.0e6},
                          CloseHalfway())
    assert not Path(unpacked.unzipdir).exists()
    for a, e in zip(actual, expected):
        assert a.tobytes() == e.tobytes()
    with pytest.raises(RunError, match="is closed"):
        unpacked.run(truth.time, truth.force, truth.measured, {})
