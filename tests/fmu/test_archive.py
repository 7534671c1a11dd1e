"""What Quaystone.fmu, Quaystone-fmi2.fmu and Quaystone-fmi3.fmu hold, and
that nothing in them depends on where or when they were built."""

import os
import re
import stat
import zipfile

import pytest

from fmpy import supported_platforms

import fmu_support as fs

BINARIES = {"linux64": "binaries/linux64/Quaystone.so", "win64": "binaries/win64/Quaystone.dll"}
# FMI 3.0 names its platforms by tuple; its FMU adds 64-bit ARM Linux.
BINARIES_FMI3 = {"x86_64-linux": "binaries/x86_64-linux/Quaystone.so",
                 "aarch64-linux": "binaries/aarch64-linux/Quaystone.so",
                 "x86_64-windows": "binaries/x86_64-windows/Quaystone.dll"}


def binaries_of(version):
    """The platforms an archive carries, in their order in it."""
    if version == "fmi3":
        built = {"x86_64-linux": True, "aarch64-linux": fs.AARCH64, "x86_64-windows": fs.WIN64}
        return {p: n for p, n in BINARIES_FMI3.items() if built[p]}
    return {p: n for p, n in BINARIES.items() if p == "linux64" or fs.WIN64}


def expected_entries(version):
    names = ["modelDescription.xml", "binaries/"]
    for name in binaries_of(version).values():
        names += [name.rsplit("/", 1)[0] + "/", name]
    return names


@pytest.fixture(params=["fmi1", "fmi2", "fmi3"])
def archive(request, fmu_path, fmu2_path, fmu3_path):
    path = {"fmi1": fmu_path, "fmi2": fmu2_path, "fmi3": fmu3_path}[request.param]
    return request.param, path


def test_entries_in_fixed_order_with_fixed_stamps(archive):
    version, fmu_path = archive
    with zipfile.ZipFile(fmu_path) as zf:
        infos = zf.infolist()
        assert zf.testzip() is None
    assert [i.filename for i in infos] == expected_entries(version)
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
    # FMPy 0.3.32 names the tuples by their FMI 2.0 folders and lists no ARM Linux.
    known = {"linux64": "linux64", "win64": "win64", "x86_64-linux": "linux64",
             "x86_64-windows": "win64"}
    assert sorted(supported_platforms(fmu_path)) == sorted(
        known[p] for p in binaries_of(version) if p in known)


def test_binaries_carry_the_description_guid_and_no_build_path(archive):
    version, fmu_path = archive
    with zipfile.ZipFile(fmu_path) as zf:
        description = zf.read("modelDescription.xml").decode()
        binaries = {p: zf.read(n) for p, n in binaries_of(version).items()}
    attribute = "instantiationToken" if version == "fmi3" else "guid"
    guid = re.search(attribute + r'="([^"]*)"', description).group(1).encode()
    paths = {os.environ["QUAYSTONE_SOURCE_DIR"], os.environ["QUAYSTONE_BINARY_DIR"]}
    for platform, data in binaries.items():
        # Terminated, so the library's GUID is this one and not a longer string.
        assert guid + b"\0" in data, platform
        for path in paths:
            assert path.encode() not in data, f"{platform} contains the build path {path}"
