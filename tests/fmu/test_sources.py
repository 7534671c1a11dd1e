"""The source FMUs as a user on another platform meets them: each FMI 2.0
and 3.0 FMU unzipped, its binaries deleted, the library built from sources/
alone with a plain g++ command line made from sources/buildDescription.xml
(and, for FMI 2.0, the SourceFiles list of the model description, which must
name the same files), zipped again and run in FMPy: the same bits as the
shipped binary. The build descriptions pass FMPy's schema, and sources/ holds
nothing the build does not read."""

import os
import re
import shlex
import shutil
import subprocess
import xml.etree.ElementTree as ET
import zipfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest
from fmpy import read_model_description, simulate_fmu
from fmpy.model_description import read_build_description
from fmpy.validation import validate_fmu

import fmu_support as fs

FMUS = {"fmi2": (fs.FMU2, "linux64"), "fmi3": (fs.FMU3, "x86_64-linux"),
        "vessel": (fs.VESSEL_FMU, "linux64")}


def compile_commands(unzipped, identifier, platform, objects):
    """The g++ command lines of the build description: one per source file,
    with its set's language, options, definitions and include folders, then
    the link."""
    root = ET.parse(unzipped / "sources" / "buildDescription.xml").getroot()
    configuration = root.find("BuildConfiguration")
    assert configuration.get("modelIdentifier") == identifier
    commands, outputs, names = [], [], []
    for k, files in enumerate(configuration.findall("SourceFileSet")):
        language = files.get("language")
        assert language == "C++17", language
        options = shlex.split(files.get("compilerOptions", ""))
        definitions = [f"-D{d.get('name')}" + (f"={d.get('value')}" if d.get("value") else "")
                       for d in files.findall("PreprocessorDefinition")]
        includes = [f"-I{unzipped / 'sources' / i.get('name')}"
                    for i in files.findall("IncludeDirectory")]
        for j, source in enumerate(files.findall("SourceFile")):
            names.append(source.get("name"))
            output = objects / f"{k}-{j}.o"
            commands.append(["g++", "-std=c++17", *options, *definitions, *includes, "-c",
                             str(unzipped / "sources" / source.get("name")), "-o", str(output)])
            outputs.append(str(output))
    binary = unzipped / "binaries" / platform / f"{identifier}.so"
    link = ["g++", "-shared", *outputs, "-o", str(binary)]
    return commands, link, names


def run(command):
    done = subprocess.run(command, capture_output=True, text=True)
    assert done.returncode == 0, (command, done.stderr[-3000:])


def rebuilt(fmu, platform, work):
    """The FMU rebuilt from its sources alone, and the names of the sources."""
    unzipped = work / "unzipped"
    with zipfile.ZipFile(fmu) as archive:
        archive.extractall(unzipped)
    shutil.rmtree(unzipped / "binaries")
    (unzipped / "binaries" / platform).mkdir(parents=True)
    identifier = read_model_description(fmu).coSimulation.modelIdentifier
    objects = work / "objects"
    objects.mkdir()
    commands, link, names = compile_commands(unzipped, identifier, platform, objects)
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        list(pool.map(run, commands))
    run(link)
    out = work / Path(fmu).name
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
        for path in sorted(unzipped.rglob("*")):
            archive.write(path, path.relative_to(unzipped).as_posix())
    return out, names


@pytest.fixture(scope="module", params=sorted(FMUS))
def built(request, tmp_path_factory):
    fmu, platform = FMUS[request.param]
    assert os.path.isfile(fmu), f"no FMU at {fmu!r}: run these tests through CTest"
    out, names = rebuilt(fmu, platform, tmp_path_factory.mktemp(request.param))
    return request.param, fmu, out, names


def outputs_of(fmu, version):
    """Every output of a 60 s run (the observer's on the tests' scenario)."""
    common = dict(stop_time=60, output_interval=0.1)
    if version == "vessel":
        return simulate_fmu(fmu, **common)
    times = fs.communication_grid(60, 0.1)
    if version == "fmi3":
        return simulate_fmu(fmu, input=fs.array_signal(times), output=fs.OUTPUT_ARRAYS, **common)
    return simulate_fmu(fmu, input=fs.input_signal(times), output=fs.OUTPUTS, **common)


def test_rebuilt_from_its_sources_alone_it_gives_the_shipped_bits(built):
    version, fmu, out, _ = built
    assert validate_fmu(str(out)) == []
    shipped, again = outputs_of(fmu, version), outputs_of(str(out), version)
    assert shipped.dtype.names == again.dtype.names
    for name in shipped.dtype.names:
        fs.assert_same_bits(again[name], shipped[name], name)


def test_the_source_lists_agree_and_sources_holds_only_what_the_build_reads(built, tmp_path):
    version, fmu, _, names = built
    configurations = read_build_description(fmu, validate=True)  # FMPy's schema
    assert [c.modelIdentifier for c in configurations] == \
        [read_model_description(fmu).coSimulation.modelIdentifier]
    with zipfile.ZipFile(fmu) as archive:
        held = {n[len("sources/"):] for n in archive.namelist()
                if n.startswith("sources/") and not n.endswith("/")}
        description = ET.fromstring(archive.read("modelDescription.xml"))
    if version != "fmi3":
        listed = [f.get("name") for f in description.iter("File")]
        assert listed == sorted(names), "SourceFiles and the build description differ"
    assert set(names) <= held
    # Every header in sources/ is one a listed source includes (the compiler
    # says which), and nothing else is there.
    work = tmp_path
    with zipfile.ZipFile(fmu) as archive:
        archive.extractall(work, [n for n in archive.namelist() if n.startswith("sources/")])
    used = set()
    for name in names:
        done = subprocess.run(["g++", "-std=c++17", "-MM", f"-I{work / 'sources'}",
                               str(work / "sources" / name)], capture_output=True, text=True)
        assert done.returncode == 0, done.stderr
        words = done.stdout.replace("\\\n", " ").split(":", 1)[1].split()
        used |= {str(Path(w).resolve().relative_to((work / "sources").resolve())) for w in words}
    assert held == used | {"buildDescription.xml"}


def test_the_options_that_the_bits_need_are_stated(built):
    _, fmu, _, _ = built
    with zipfile.ZipFile(fmu) as archive:
        root = ET.fromstring(archive.read("sources/buildDescription.xml"))
    for files in root.iter("SourceFileSet"):
        options = shlex.split(files.get("compilerOptions"))
        assert "-ffp-contract=off" in options and "-fno-fast-math" in options
        assert "-fvisibility=hidden" in options
        assert not [o for o in options if o.startswith(("-W", "-ffile-prefix-map", "-I", "-D"))]
        assert all(d.get("name") for d in files.iter("PreprocessorDefinition"))


def test_the_vessel_built_for_aarch64_from_its_sources_gives_its_digests(tmp_path):
    """A platform the vessel FMU has no binary for: its sources/ cross-built for
    64-bit ARM Linux by the same command lines, run under qemu-user by the
    vessel's FMU check (the test master's loader, cross-built alike)."""
    compiler, qemu = shutil.which("aarch64-linux-gnu-g++"), shutil.which("qemu-aarch64")
    if compiler is None or qemu is None:
        pytest.skip("g++-aarch64-linux-gnu or qemu-user missing (scripts/bootstrap.sh installs them)")
    with zipfile.ZipFile(fs.VESSEL_FMU) as archive:
        archive.extractall(tmp_path / "unzipped", [n for n in archive.namelist()
                                                  if n.startswith("sources/")])
    (tmp_path / "unzipped" / "binaries" / "aarch64-linux").mkdir(parents=True)
    commands, link, _ = compile_commands(tmp_path / "unzipped", "QuaystoneVessel",
                                         "aarch64-linux", tmp_path)
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        list(pool.map(run, [[compiler, *c[1:]] for c in commands]))
    run([compiler, *link[1:]])
    source, binary = Path(os.environ["QUAYSTONE_SOURCE_DIR"]), Path(os.environ["QUAYSTONE_BINARY_DIR"])
    check = tmp_path / "vessel_fmu_check"
    run([compiler, "-std=c++17", "-O1", f"-I{source}", f"-I{source / 'src'}",
         f"-I{binary / 'generated'}", f"-I{binary / 'src' / 'vessel' / 'generated'}",
         *(str(source / "tests" / "master" / n) for n in ("test_master.cpp", "fmi2_master.cpp")),
         str(source / "tests" / "vessel" / "fmu_check.cpp"), '-DQUAYSTONE_LIBRARY_PATH=""',
         '-DQUAYSTONE_FMI2_LIBRARY_PATH=""', '-DQUAYSTONE_FMI3_LIBRARY_PATH=""',
         "-o", str(check), "-ldl"])
    done = subprocess.run([qemu, "-L", "/usr/aarch64-linux-gnu", str(check), link[-1],
                           str(source / "tests" / "vessel" / "digests.txt")],
                          capture_output=True, text=True, timeout=600)
    assert done.returncode == 0 and re.search(r"\b(\d+) of \1 runs as committed", done.stdout), \
        done.stdout + done.stderr
