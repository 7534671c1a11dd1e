"""Two builds of the same sources in two different places give the same
Quaystone.fmu and Quaystone-fmi2.fmu, byte for byte."""

import os
import shutil
import subprocess
import zipfile
from pathlib import Path


def copy_sources(source, target):
    def ignore(directory, names):
        skipped = {"__pycache__"}
        if Path(directory) == source:
            skipped |= {"build", ".git"}
        return [n for n in names if n in skipped]

    shutil.copytree(source, target, ignore=ignore, symlinks=True)


def differing_entries(first, second):
    with zipfile.ZipFile(first) as a, zipfile.ZipFile(second) as b:
        names = sorted(set(a.namelist()) | set(b.namelist()))
        return [n for n in names
                if n not in a.namelist() or n not in b.namelist() or a.read(n) != b.read(n)]


def run(command):
    done = subprocess.run(command, capture_output=True, text=True)
    assert done.returncode == 0, done.stdout[-4000:] + done.stderr[-4000:]


def test_build_from_another_directory_gives_the_same_archive():
    env = os.environ
    source = Path(env["QUAYSTONE_SOURCE_DIR"])
    # A path of another length and name than the first build's, so that any
    # build path left in a binary shows.
    root = Path(env["QUAYSTONE_BINARY_DIR"]) / "reproducibility"
    clone = root / "a-second-clone-somewhere-else"
    shutil.rmtree(root, ignore_errors=True)
    copy_sources(source, clone / "src")
    cmake = env["QUAYSTONE_CMAKE"]
    run([cmake, "-S", str(clone / "src"), "-B", str(clone / "build"),
         "-G", env["QUAYSTONE_GENERATOR"],
         "-DCMAKE_BUILD_TYPE=" + env["QUAYSTONE_BUILD_TYPE"],
         "-DQUAYSTONE_BUILD_TESTS=OFF", "-DQUAYSTONE_BUILD_BENCHMARKS=OFF",
         "-DQUAYSTONE_VENV=" + env["QUAYSTONE_VENV"],
         "-DPython3_EXECUTABLE=" + env["QUAYSTONE_PYTHON3"]])
    run([cmake, "--build", str(clone / "build"), "--target", "fmu"])
    for name, built in (("Quaystone.fmu", env["QUAYSTONE_FMU"]),
                        ("Quaystone-fmi2.fmu", env["QUAYSTONE_FMU2"])):
        first = Path(built)
        second = clone / "build" / name
        if first.read_bytes() != second.read_bytes():
            raise AssertionError(name + ": the archives differ in "
                                 + ", ".join(differing_entries(first, second)))
    shutil.rmtree(root, ignore_errors=True)
