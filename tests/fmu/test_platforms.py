"""The demo's run is the same on every platform: the vessel FMU and the FMI
2.0 observer stepped together for the default demo's 400 s by a small C
driver of the package's lockstep (lockstep_driver.c), natively on the shipped
Linux binaries, under wine on the shipped Windows DLLs and under qemu-user on
both FMUs built for 64-bit ARM Linux from their own sources/, give at every
communication point the observer outputs' bits of quaystone's compiled
lockstep."""

import os
import shutil
import subprocess
import zipfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np
import pytest
from fmpy import read_model_description
from test_sources import compile_commands, run

import fmu_support as fs
from quaystone import fmu as fmu_layer
from quaystone import lockstep

DRIVER = Path(__file__).parent / "lockstep_driver.c"
STEPS = 4000          # the default demo: 400 s
SEED = 1
BINARY = Path(os.environ.get("QUAYSTONE_BINARY_DIR", ""))
C_FLAGS = ["-std=c11", "-O2", "-ffp-contract=off", "-Wall", "-Wextra", "-Werror"]


def bits(values):
    return np.ascontiguousarray(values, dtype=np.float64).view(np.uint64)


@pytest.fixture(scope="module")
def expected():
    """The observer outputs of the compiled lockstep, one line per point as
    the driver prints them."""
    vessel = fmu_layer.Fmu.unpack(fs.VESSEL_FMU, lockstep.read_vessel(fs.VESSEL_FMU))
    observer = fmu_layer.Fmu.unpack(fs.FMU2, fmu_layer.read_description(fs.FMU2))
    try:
        _, values = lockstep.run(vessel, observer, STEPS, {"seed": SEED})
    finally:
        observer.close()
        vessel.close()
    return [" ".join(f"{b:016x}" for b in row) for row in bits(values)]


def arguments(vessel_library, observer_library):
    vessel, observer = (read_model_description(f) for f in (fs.VESSEL_FMU, fs.FMU2))
    refs = {v.name: v.valueReference for v in observer.modelVariables}
    names = fmu_layer.FORCE + fmu_layer.MEASURED + fmu_layer.POSITION + fmu_layer.VELOCITY
    return [str(vessel_library), vessel.guid, str(observer_library), observer.guid, str(STEPS),
            str(SEED), *(str(refs[n]) for n in names)]


def unzipped(fmu, folder, members):
    with zipfile.ZipFile(fmu) as archive:
        archive.extractall(folder, [n for n in archive.namelist() if n.startswith(members)])
    return folder


def driven(command, expected, env=None):
    done = subprocess.run(command, capture_output=True, text=True, timeout=900, env=env)
    assert done.returncode == 0, done.stderr[-3000:]
    lines = done.stdout.splitlines()
    assert len(lines) == STEPS + 1
    differ = [k for k, (a, b) in enumerate(zip(lines, expected)) if a != b]
    assert not differ, f"{len(differ)} points differ, the first {differ[0]}"


def test_natively(expected, tmp_path):
    driver = tmp_path / "lockstep_driver"
    run(["gcc", *C_FLAGS, str(DRIVER), "-o", str(driver), "-ldl"])
    libraries = [unzipped(f, tmp_path / name, "binaries/linux64/") / "binaries" / "linux64" / lib
                 for f, name, lib in ((fs.VESSEL_FMU, "vessel", "QuaystoneVessel.so"),
                                      (fs.FMU2, "observer", "Quaystone.so"))]
    driven([str(driver), *arguments(*libraries)], expected)


def test_under_wine_on_the_windows_dlls(expected, tmp_path):
    compiler, wine = shutil.which("x86_64-w64-mingw32-gcc"), shutil.which("wine")
    if not fs.WIN64 or compiler is None or wine is None:
        pytest.skip("mingw-w64 or wine missing (scripts/bootstrap.sh installs them)")
    driver = tmp_path / "lockstep_driver.exe"
    run([compiler, *C_FLAGS, str(DRIVER), "-o", str(driver), "-static"])
    libraries = ["Z:" + str(unzipped(f, tmp_path / name, "binaries/win64/") / "binaries" /
                            "win64" / lib)
                 for f, name, lib in ((fs.VESSEL_FMU, "vessel", "QuaystoneVessel.dll"),
                                      (fs.FMU2, "observer", "Quaystone.dll"))]
    env = dict(os.environ, WINEPREFIX=str(BINARY / "wine-prefix"), WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=")
    driven([wine, str(driver), *arguments(*libraries)], expected, env)


# x86 alone has them; the file built with them has its own loop only there.
X86_OPTIONS = ("-mavx2",)


def built_for_aarch64(fmu, identifier, work):
    """The FMU's library built from its sources/ alone for 64-bit ARM Linux,
    as docs/building.md says (the x86 options left out)."""
    folder = unzipped(fmu, work, "sources/")
    (folder / "binaries" / "aarch64-linux").mkdir(parents=True)
    commands, link, _ = compile_commands(folder, identifier, "aarch64-linux", work)
    compiler = shutil.which("aarch64-linux-gnu-g++")
    commands = [[compiler, *(o for o in c[1:] if o not in X86_OPTIONS)] for c in commands]
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        list(pool.map(run, commands))
    run([compiler, *link[1:]])
    return link[-1]


def test_under_qemu_on_aarch64_builds_of_the_sources(expected, tmp_path):
    compiler, qemu = shutil.which("aarch64-linux-gnu-gcc"), shutil.which("qemu-aarch64")
    if compiler is None or qemu is None:
        pytest.skip("gcc-aarch64-linux-gnu or qemu-user missing (scripts/bootstrap.sh "
                    "installs them)")
    driver = tmp_path / "lockstep_driver"
    run([compiler, *C_FLAGS, str(DRIVER), "-o", str(driver), "-ldl"])
    (tmp_path / "vessel").mkdir()
    (tmp_path / "observer").mkdir()
    with ThreadPoolExecutor(max_workers=2) as pool:
        libraries = list(pool.map(lambda a: built_for_aarch64(*a),
                                  ((fs.VESSEL_FMU, "QuaystoneVessel", tmp_path / "vessel"),
                                   (fs.FMU2, "Quaystone", tmp_path / "observer"))))
    driven([qemu, "-L", "/usr/aarch64-linux-gnu", str(driver), *arguments(*libraries)],
           expected)
