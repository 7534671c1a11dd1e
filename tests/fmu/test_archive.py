"""What Quaystone.fmu and Quaystone-fmi2.fmu hold, and that nothing in them
depends on where or when they were built."""

import os
import re
import stat
import zipfile

import pytest

from fmpy import supported_platforms

import fmu_support as fs

BINARIES = {"linux64": "binaries/linux64/Quaystone.so", "win64": "binaries/win64/Quaystone.dll"}


def expected_entries():
    names = ["modelDescription.xml", "binaries/", "binaries/linux64/", BINARIES["linux64"]]
    if fs.WIN64:
        names += ["binaries/win64/", BINARIES["win64"]]
    return names


@pytest.fixture(params=["fmi1", "fmi2"])
def archive(request, fmu_path, fmu2_path):
    return fmu_path if request.param == "fmi1" else fmu2_path


def test_entries_in_fixed_order_with_fixed_stamps(archive):
    fmu_path = archive
    with zipfile.ZipFile(fmu_path) as zf:
        infos = zf.infolist()
        assert zf.testzip() is None
    assert [i.filename for i in infos] == expected_entries()
    for i in infos:
        mode = i.external_attr >> 16
        assert i.date_time == (1980, 1, 1, 0, 0, 0), i.filename
        assert i.create_system == 3, i.filename
        if i.is_dir():
            assert mode == stat.S_IFDIR | 0o755, i.filename
        elif i.filename.startswith("binaries/"):
            assert mode == stat.S_IFREG | 0o755, i.filename
        else:
            assert mode == stat.S_IFREG | 0o644, i.filename
    assert sorted(supported_platforms(fmu_path)) == (["linux64", "win64"] if fs.WIN64 else ["linux64"])


def test_binaries_carry_the_description_guid_and_no_build_path(archive):
    with zipfile.ZipFile(archive) as zf:
        description = zf.read("modelDescription.xml").decode()
        binaries = {p: zf.read(n) for p, n in BINARIES.items() if n in zf.namelist()}
    guid = re.search(r'guid="([^"]*)"', description).group(1).encode()
    assert set(binaries) == ({"linux64", "win64"} if fs.WIN64 else {"linux64"})
    paths = {os.environ["QUAYSTONE_SOURCE_DIR"], os.environ["QUAYSTONE_BINARY_DIR"]}
    for platform, data in binaries.items():
        # Terminated, so the library's GUID is this one and not a longer string.
        assert guid + b"\0" in data, platform
        for path in paths:
            assert path.encode() not in data, f"{platform} contains the build path {path}"
