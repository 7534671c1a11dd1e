"""What Quaystone.fmu, Quaystone-fmi2.fmu, Quaystone-fmi3.fmu and
Quaystone-vessel.fmu hold, and that nothing in them depends on where or when
they were built."""

import hashlib
import html
import os
import re
import stat
import xml.etree.ElementTree as ET
import zipfile
from pathlib import Path

import pytest

from fmpy import supported_platforms

import fmu_support as fs

BINARIES = {"linux64": "binaries/linux64/Quaystone.so", "win64": "binaries/win64/Quaystone.dll"}
VESSEL_BINARIES = {"linux64": "binaries/linux64/QuaystoneVessel.so",
                   "win64": "binaries/win64/QuaystoneVessel.dll"}
# FMI 3.0 names its platforms by tuple; its FMU adds 64-bit ARM Linux.
BINARIES_FMI3 = {"x86_64-linux": "binaries/x86_64-linux/Quaystone.so",
                 "aarch64-linux": "binaries/aarch64-linux/Quaystone.so",
                 "x86_64-windows": "binaries/x86_64-windows/Quaystone.dll"}


def binaries_of(version):
    """The platforms an archive carries, in their order in it."""
    if version == "fmi3":
        built = {"x86_64-linux": True, "aarch64-linux": fs.AARCH64, "x86_64-windows": fs.WIN64}
        return {p: n for p, n in BINARIES_FMI3.items() if built[p]}
    names = VESSEL_BINARIES if version == "vessel" else BINARIES
    return {p: n for p, n in names.items() if p == "linux64" or fs.WIN64}


def expected_entries(version):
    """The entries before sources/: the description, the binaries, the
    documentation with the licence, and the icon where the version keeps it."""
    names = ["modelDescription.xml", "binaries/"]
    for name in binaries_of(version).values():
        names += [name.rsplit("/", 1)[0] + "/", name]
    names += ["documentation/", "documentation/index.html", "documentation/licenses/",
              "documentation/licenses/license.txt"]
    names += ["terminalsAndIcons/", "terminalsAndIcons/icon.png"] if version == "fmi3" \
        else ["model.png"]
    return names


@pytest.fixture(params=["fmi1", "fmi2", "fmi3", "vessel"])
def archive(request, fmu_path, fmu2_path, fmu3_path, vessel_fmu_path):
    path = {"fmi1": fmu_path, "fmi2": fmu2_path, "fmi3": fmu3_path,
            "vessel": vessel_fmu_path}[request.param]
    return request.param, path


def test_entries_in_fixed_order_with_fixed_stamps(archive):
    version, fmu_path = archive
    with zipfile.ZipFile(fmu_path) as zf:
        infos = zf.infolist()
        assert zf.testzip() is None
    fixed = expected_entries(version)
    names = [i.filename for i in infos]
    assert names[:len(fixed)] == fixed
    # Then sources/ (FMI 2.0 and 3.0), every folder before what it holds, the
    # files in sorted order of their paths.
    rest = names[len(fixed):]
    assert all(n.startswith("sources/") for n in rest)
    assert bool(rest) == (version != "fmi1")
    files = [n for n in rest if not n.endswith("/")]
    assert files == sorted(files)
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


def test_documentation_names_the_binaries_by_their_checksums_and_the_licence(archive):
    version, fmu_path = archive
    with zipfile.ZipFile(fmu_path) as zf:
        page = zf.read("documentation/index.html").decode()
        licence = zf.read("documentation/licenses/license.txt")
        icon = zf.read("terminalsAndIcons/icon.png" if version == "fmi3" else "model.png")
        binaries = {n: zf.read(n) for n in binaries_of(version).values()}
        root = ET.fromstring(zf.read("modelDescription.xml"))
    source = Path(os.environ["QUAYSTONE_SOURCE_DIR"])
    assert licence == (source / "LICENSE").read_bytes()
    assert b"BSD 2-Clause" in licence and b"The Quaystone developers" in licence
    assert icon.startswith(b"\x89PNG\r\n\x1a\n") and b"Software" not in icon
    for name, data in binaries.items():
        assert f"<td>{name[len('binaries/'):]}</td><td>{hashlib.sha256(data).hexdigest()}</td>" \
            in page, name
    assert f"version {fs.VERSION}." in page
    # Every variable of the description, with its unit where it has one.
    for v in root.find("ModelVariables"):
        assert f"<td>{html.escape(v.get('name'))}</td><td>{v.get('valueReference')}</td>" in page
    # The bad-input rules of its version, row by row from docs/testing.md.
    marker = {"fmi1": "<!-- bad-input table", "fmi2": "<!-- FMI 2.0 bad-input table",
              "fmi3": "<!-- FMI 3.0 bad-input table", "vessel": "<!-- vessel bad-input table"}
    lines = (source / "docs" / "testing.md").read_text().splitlines()
    start = next(k for k, line in enumerate(lines) if line.startswith(marker[version]))
    rows = []
    for line in lines[start + 3:]:
        if not line.startswith("|"):
            break
        rows.append(line.split("|")[1].strip().strip("`"))
    assert rows and all(f"<td><code>{r}</code></td>" in page for r in rows)
    assert ("Building from the sources" in page) == (version != "fmi1")
