"""The wheel as a user meets it: a platform wheel for Python 3.11 on whose
manylinux tag is the one auditwheel finds its compiled part needs; built
from the source archive alone, the same bytes again; installed with pip into a fresh virtual environment
outside the clone, `quaystone demo` and a 64-run campaign work from an empty
directory on the FMUs inside it, with the results of the clone's own
package."""

import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import zipfile
from pathlib import Path

import pytest

SOURCE = Path(os.environ.get("QUAYSTONE_SOURCE_DIR", ""))
BINARY = Path(os.environ.get("QUAYSTONE_BINARY_DIR", ""))
VERSION = os.environ.get("QUAYSTONE_VERSION", "")
WHEELS = sorted((BINARY / "wheelhouse").glob(f"quaystone-{VERSION}-*.whl"))
WHEEL = WHEELS[0] if len(WHEELS) == 1 else BINARY / "wheelhouse" / "one quaystone wheel"
TAG = "cp311-abi3-manylinux_2_34_x86_64"
FMUS = ["Quaystone.fmu", "Quaystone-fmi2.fmu", "Quaystone-fmi3.fmu", "Quaystone-vessel.fmu",
        "Quaystone-demo.ssp", "Quaystone-closed-loop.ssp",
        "Quaystone-demo.OspSystemStructure.xml", "Quaystone-closed-loop.OspSystemStructure.xml"]


def run(command, **kwargs):
    done = subprocess.run(command, capture_output=True, text=True, timeout=900, **kwargs)
    assert done.returncode == 0, (command, done.stdout[-4000:], done.stderr[-4000:])
    return done


@pytest.fixture(scope="module")
def outside():
    """A folder outside the clone, removed afterwards."""
    folder = Path(tempfile.mkdtemp(prefix="quaystone-wheel-"))
    assert SOURCE.resolve() not in folder.resolve().parents
    yield folder
    shutil.rmtree(folder, ignore_errors=True)


def test_wheel_carries_the_fmus_the_examples_and_its_version():
    with zipfile.ZipFile(WHEEL) as wheel:
        names = wheel.namelist()
        for name in FMUS:
            assert wheel.read(f"quaystone/fmus/{name}") == (BINARY / name).read_bytes(), name
        assert "quaystone/examples/default.toml" in names
        assert "quaystone/examples/tune.toml" in names
        assert "quaystone/py.typed" in names
        info = wheel.read(f"quaystone-{VERSION}.dist-info/WHEEL").decode()
        metadata = wheel.read(f"quaystone-{VERSION}.dist-info/METADATA").decode()
        licence = wheel.read(f"quaystone-{VERSION}.dist-info/licenses/LICENSE")
    assert f"Tag: {TAG}\n" in info and "Root-Is-Purelib: false" in info
    assert f"\nVersion: {VERSION}\n" in metadata
    assert "\nLicense-Expression: BSD-2-Clause\n" in metadata
    assert "\nLicense-File: LICENSE\n" in metadata
    assert licence == (SOURCE / "LICENSE").read_bytes()
    assert WHEEL.name == f"quaystone-{VERSION}-{TAG}.whl"
    assert "quaystone/_stepper.abi3.so" in names
    assert not [n for n in names if n.endswith(".c")]


def test_platform_tag_is_the_one_its_compiled_part_needs():
    # auditwheel's own reading of the extension: the symbols it binds, the
    # libraries it needs, the newest glibc symbol version among them.
    done = run([sys.executable, "-m", "auditwheel", "show", str(WHEEL)])
    text = " ".join(done.stdout.split())
    assert f'is consistent with the following platform tag: "{TAG.split("-")[-1]}"' in text, \
        done.stdout


def test_source_archive_alone_builds_the_same_wheel(outside):
    archives = sorted((BINARY / "wheel" / "dist").glob("quaystone-*.tar.gz"))
    assert len(archives) == 1
    with tarfile.open(archives[0]) as archive:
        archive.extractall(outside / "sdist", filter="data")
    tree = outside / "sdist" / f"quaystone-{VERSION}"
    assert (tree / "VERSION").read_text().strip() == VERSION
    assert not (tree / "VERSION").is_symlink()
    env = dict(os.environ, SOURCE_DATE_EPOCH="315532800", PYTHONDONTWRITEBYTECODE="1")
    run([sys.executable, "-m", "build", "--wheel", "--no-isolation", "--outdir",
         str(outside / "again"), str(tree)], env=env)
    assert (outside / "again" / WHEEL.name).read_bytes() == WHEEL.read_bytes()


def test_installed_wheel_runs_the_demo_and_a_campaign_from_an_empty_directory(outside):
    venv = outside / "venv"
    run([sys.executable, "-m", "venv", str(venv)])
    python = venv / "bin" / "python"
    # The versions the tests run, from requirements.txt, as constraints.
    run([str(python), "-m", "pip", "install", "-q", "--disable-pip-version-check",
         "-c", str(SOURCE / "requirements.txt"), str(WHEEL)])
    empty = outside / "work"
    empty.mkdir()
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "VIRTUAL_ENV")}
    env["PATH"] = f"{venv / 'bin'}{os.pathsep}{env.get('PATH', '')}"
    quaystone = str(venv / "bin" / "quaystone")
    assert run([quaystone, "--version"], cwd=empty, env=env).stdout == f"quaystone {VERSION}\n"

    demo = run([quaystone, "demo"], cwd=empty, env=env)
    assert "RMS error against the true low-frequency motion" in demo.stdout
    assert sorted(p.name for p in (empty / "demo-output").iterdir()) == [
        "quaystone_demo.csv", "quaystone_demo.png", "summary.txt"]

    result = run([quaystone, "campaign", "--samples", "64", "--workers", "2"], cwd=empty,
                 env=env)
    packaged = venv / "lib" / f"python{sys.version_info[0]}.{sys.version_info[1]}" / \
        "site-packages" / "quaystone"
    assert f"on {packaged / 'fmus' / 'Quaystone.fmu'} (FMI 1.0)" in result.stdout
    out = empty / "campaign-output"
    assert sorted(p.name for p in out.iterdir()) == [
        "error_distribution.png", "errors_vs_sea.png", "metadata.json", "runs.csv",
        "runs.parquet", "summary.txt"]
    assert sorted(p.name for p in empty.iterdir()) == ["campaign-output", "demo-output"]
    # The clone's own package gives the same runs.csv.
    mine = outside / "mine"
    run([sys.executable, "-m", "quaystone", "campaign", "--samples", "64", "--workers", "0",
         "-o", str(mine)])
    assert (out / "runs.csv").read_bytes() == (mine / "runs.csv").read_bytes()
