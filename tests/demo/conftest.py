import os

import pytest


def pytest_addoption(parser):
    parser.addoption("--fmu", default=os.environ.get("QUAYSTONE_FMU"),
                     help="the packaged Quaystone.fmu to run the demo on")


@pytest.fixture(scope="session")
def fmu(request):
    path = request.config.getoption("--fmu")
    if not path or not os.path.isfile(path):
        pytest.fail(f"no FMU at {path!r}: pass --fmu=<build>/Quaystone.fmu")
    return path
