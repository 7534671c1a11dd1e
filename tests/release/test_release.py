"""The version from one place, and the dist target's folder.

CHANGELOG.md's newest section is the project version (VERSION, which CMake
and the package's build read), and so is the version attribute of every
built FMU's model description and the wheel's. The dist target's own
command, run into a scratch folder twice, gives the four FMUs, the systems
and the wheel byte for byte and a SHA256SUMS that sha256sum accepts, the same bytes
both times."""

import hashlib
import os
import re
import shlex
import subprocess
import xml.etree.ElementTree as ET
import zipfile
from pathlib import Path

import pytest

SOURCE = Path(os.environ.get("QUAYSTONE_SOURCE_DIR", ""))
BINARY = Path(os.environ.get("QUAYSTONE_BINARY_DIR", ""))
VERSION = os.environ.get("QUAYSTONE_VERSION", "")
FMUS = ["Quaystone.fmu", "Quaystone-fmi2.fmu", "Quaystone-fmi3.fmu", "Quaystone-vessel.fmu"]
SYSTEMS = [f"Quaystone-{name}{kind}" for name in ("demo", "closed-loop")
           for kind in (".ssp", ".OspSystemStructure.xml")]
WHEELS = sorted(p.name for p in (BINARY / "wheelhouse").glob("quaystone-*.whl"))
RELEASE = FMUS + SYSTEMS + WHEELS


def changelog_versions():
    text = (SOURCE / "CHANGELOG.md").read_text(encoding="utf-8")
    return re.findall(r"^## (\d+\.\d+\.\d+)\s*$", text, re.M)


def test_newest_changelog_version_is_the_project_version():
    assert VERSION, "QUAYSTONE_VERSION is not set: run this test through CTest"
    versions = changelog_versions()
    assert versions, "CHANGELOG.md has no '## X.Y.Z' section"
    assert versions[0] == VERSION, (
        f"CHANGELOG.md's newest section is {versions[0]}, the project version "
        f"(CMakeLists.txt) {VERSION}")


def test_changelog_sections_are_newest_first_and_distinct():
    keys = [tuple(int(n) for n in v.split(".")) for v in changelog_versions()]
    assert keys == sorted(set(keys), reverse=True), changelog_versions()


@pytest.mark.parametrize("name", FMUS)
def test_built_fmu_carries_the_project_version(name):
    with zipfile.ZipFile(BINARY / name) as archive:
        root = ET.fromstring(archive.read("modelDescription.xml"))
    assert root.get("version") == VERSION, name


def dist_command(output):
    """The dist target's own command line, its output folder swapped for ours."""
    if "Ninja" not in os.environ.get("QUAYSTONE_GENERATOR", ""):
        pytest.skip("reads the dist target's command from Ninja")
    commands = subprocess.run([os.environ["QUAYSTONE_MAKE_PROGRAM"], "-C", str(BINARY),
                               "-t", "commands", "dist"],
                              capture_output=True, text=True, check=True).stdout
    line = [c for c in commands.splitlines() if "make_dist.py" in c][-1]
    words = shlex.split(line.split("&&", 1)[1])
    at = words.index("--output")
    assert words[at + 1] == str(SOURCE / "dist"), "dist writes into dist/ of the source tree"
    words[at + 1] = str(output)
    return words


def test_dist_target_writes_the_fmus_and_their_sums_reproducibly(tmp_path):
    folders = [tmp_path / "first", tmp_path / "second"]
    for folder in (folders[0], folders[0], folders[1]):  # the second run over the first's files
        subprocess.run(dist_command(folder), check=True, cwd=tmp_path)
    first = {p.name: p.read_bytes() for p in folders[0].iterdir()}
    second = {p.name: p.read_bytes() for p in folders[1].iterdir()}
    assert sorted(first) == sorted(RELEASE + ["SHA256SUMS"])
    assert first == second
    assert len(WHEELS) == 1, WHEELS
    for name in RELEASE:
        built = BINARY / "wheelhouse" / name if name in WHEELS else BINARY / name
        assert first[name] == built.read_bytes(), name
    expected = "".join(f"{hashlib.sha256(first[n]).hexdigest()}  {n}\n" for n in sorted(RELEASE))
    assert first["SHA256SUMS"].decode("ascii") == expected
    check = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=folders[0],
                           capture_output=True, text=True)
    assert check.returncode == 0, check.stdout + check.stderr
