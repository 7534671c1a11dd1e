import os

import fmpy
import pytest

import fmu_support as fs


@pytest.fixture(scope="session")
def fmu_path():
    assert os.path.isfile(fs.FMU), f"no FMU at {fs.FMU!r}: run these tests through CTest"
    return fs.FMU


@pytest.fixture(scope="session")
def model_description(fmu_path):
    return fmpy.read_model_description(fmu_path, validate=True)


@pytest.fixture(scope="session")
def unzipdir(fmu_path, tmp_path_factory):
    return str(fmpy.extract(fmu_path, unzipdir=tmp_path_factory.mktemp("unpacked")))


@pytest.fixture(scope="session")
def fmu2_path():
    assert os.path.isfile(fs.FMU2), f"no FMU at {fs.FMU2!r}: run these tests through CTest"
    return fs.FMU2


@pytest.fixture(scope="session")
def model_description2(fmu2_path):
    return fmpy.read_model_description(fmu2_path, validate=True)


@pytest.fixture(scope="session")
def fmu3_path():
    assert os.path.isfile(fs.FMU3), f"no FMU at {fs.FMU3!r}: run these tests through CTest"
    return fs.FMU3


@pytest.fixture(scope="session")
def model_description3(fmu3_path):
    return fmpy.read_model_description(fmu3_path, validate=True)


@pytest.fixture(scope="session")
def unzipdir3(fmu3_path, tmp_path_factory):
    return str(fmpy.extract(fmu3_path, unzipdir=tmp_path_factory.mktemp("unpacked3")))


@pytest.fixture(scope="session")
def vessel_fmu_path():
    assert os.path.isfile(fs.VESSEL_FMU), f"no FMU at {fs.VESSEL_FMU!r}: run these tests through CTest"
    return fs.VESSEL_FMU
