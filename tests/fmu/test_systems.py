"""The two systems as a user meets them: Quaystone-demo and
Quaystone-closed-loop run from their files alone, the SSP packages in FMPy's
SSP runner and in libcosim, the OSP system structures in libcosim, and every
observer output of every communication point equals, bit for bit, the plain
lockstep run of the two FMUs (quaystone.systems) in that master's order. The
error figures of docs/demo.md are those runs'."""

import os
import subprocess
import sys
import textwrap
import zipfile
from pathlib import Path

import numpy as np
import pytest
from fmpy.ssp.simulation import simulate_ssp
from fmpy.ssp.ssd import read_ssd

import fmu_support as fs
from quaystone.systems import (FMPY_SSP, LIBCOSIM, OBSERVER_OUTPUTS, estimate_errors,
                               run_system)

BINARY = Path(os.environ.get("QUAYSTONE_BINARY_DIR", ""))
SOURCE = Path(os.environ.get("QUAYSTONE_SOURCE_DIR", ""))
STEPS = 4000        # the systems' 400 s
SYSTEMS = {"demo": False, "closed-loop": True}

LIBCOSIM_SCRIPT = textwrap.dedent("""
    import sys
    from libcosimpy.CosimEnums import CosimVariableType
    from libcosimpy.CosimExecution import CosimExecution
    from libcosimpy.CosimLogging import CosimLogLevel, log_output_level
    from libcosimpy.CosimObserver import CosimObserver
    log_output_level(CosimLogLevel.ERROR)
    path, steps, names = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    if path.endswith(".ssp"):
        ex = CosimExecution.from_ssp_file(path, step_size=100_000_000)
    else:
        ex = CosimExecution.from_osp_config_file(path)
    series = CosimObserver.create_time_series()
    ex.add_observer(series)
    i = ex.slave_index_from_instance_name("observer")
    text = lambda n: n.decode() if isinstance(n, bytes) else n
    refs = {text(v.name): v.reference for v in ex.slave_variables(i)}
    for name in names:
        series.start_time_series(i, refs[name], CosimVariableType.REAL)
    assert ex.simulate_until(steps * 100_000_000)
    for name in names:
        times, numbers, values = series.time_series_real_samples(i, refs[name], 0, steps + 2)
        print(name, " ".join(f"{n}:{float(v).hex()}" for n, v in zip(numbers, values)))
""")


def bits(x):
    return np.asarray(x, dtype=np.float64).view(np.uint64)


@pytest.fixture(scope="module")
def lockstep():
    """The plain runs, by master and system."""
    runs = {}
    for master_name, master in (("fmpy", FMPY_SSP), ("libcosim", LIBCOSIM)):
        for system, closed in SYSTEMS.items():
            runs[master_name, system] = run_system(fs.VESSEL_FMU, fs.FMU2, STEPS,
                                                   closed_loop=closed, master=master)
    return runs


def ssp(system):
    return str(BINARY / f"Quaystone-{system}.ssp")


def fmpy_parameters(path):
    """The parameter values the SSP binds to its components, named by their
    paths as FMPy's runner applies them (it does not read the bindings itself)."""
    bound = None
    for element in read_ssd(path).system.elements:
        for binding in element.parameterBindings:
            for values in binding.parameterValues:
                for parameter in values.parameters:
                    parameter.name = f"{element.name}.{parameter.name}"
                    if bound is None:
                        bound = values
                    elif values is not bound:
                        bound.parameters.append(parameter)
    return bound


@pytest.mark.parametrize("system", sorted(SYSTEMS))
def test_the_packages_validate_and_carry_the_built_fmus(system):
    path = ssp(system)
    description = read_ssd(path, validate=True)      # FMPy's SSP 1.0 schema
    with zipfile.ZipFile(path) as archive:
        for name in ("Quaystone-vessel.fmu", "Quaystone-fmi2.fmu"):
            assert archive.read(f"resources/{name}") == (BINARY / name).read_bytes()
        text = archive.read("SystemStructure.ssd").decode()
    names = {e.name: e for e in description.system.elements}
    assert sorted(names) == ["observer", "vessel"]
    connections = {(c.startElement, c.startConnector, c.endElement, c.endConnector)
                   for c in description.system.connections}
    axes = ("[1]", "[2]", "[3]")
    expected = {("vessel", q + a, "observer", q + a)
                for q in ("controlForce", "measuredPosition") for a in axes}
    if SYSTEMS[system]:
        expected |= {("observer", o + a, "vessel", v + a) for o, v in
                     (("positionOutput", "estimatedPosition"),
                      ("velocityOutput", "estimatedVelocity")) for a in axes}
        assert "one communication step (0.1 s) of delay" in text
    assert connections == expected
    assert bool(names["vessel"].parameterBindings) == SYSTEMS[system]
    osp = (BINARY / f"Quaystone-{system}.OspSystemStructure.xml").read_text()
    for a, x, b, y in expected:
        assert f'<Variable simulator="{a}" name="{x}"/>\n      <Variable simulator="{b}" name="{y}"/>' \
            in osp
    assert ('variable="controlOnEstimate"' in osp) == SYSTEMS[system]


@pytest.mark.parametrize("system", sorted(SYSTEMS))
def test_fmpy_runs_the_ssp_with_the_lockstep_bits(lockstep, system):
    path = ssp(system)
    result = simulate_ssp(path, stop_time=STEPS * 0.1, step_size=0.1,
                          parameter_set=fmpy_parameters(path))
    run = lockstep["fmpy", system]
    # FMPy's runner records after each step, and takes one step more where
    # its sum of steps stays short of the stop time.
    n = min(len(result), STEPS)
    assert n >= STEPS - 1
    for name in OBSERVER_OUTPUTS:
        fs.assert_same_bits(result[f"observer.{name}"][:n], run.observer[name][1:n + 1], name)
    truth = result["vessel.truePosition[1]"][:n]
    fs.assert_same_bits(truth, run.vessel["truePosition[1]"][1:n + 1], "truePosition[1]")


@pytest.mark.parametrize("kind", ["ssp", "osp"])
@pytest.mark.parametrize("system", sorted(SYSTEMS))
def test_libcosim_runs_the_file_with_the_lockstep_bits(lockstep, system, kind, tmp_path):
    path = ssp(system) if kind == "ssp" else str(BINARY / f"Quaystone-{system}.OspSystemStructure.xml")
    done = subprocess.run([sys.executable, "-c", LIBCOSIM_SCRIPT, path, str(STEPS),
                           *OBSERVER_OUTPUTS], capture_output=True, text=True, timeout=600,
                          cwd=tmp_path)
    assert done.returncode == 0, done.stdout[-3000:] + done.stderr[-3000:]
    run = lockstep["libcosim", system]
    lines = dict(line.split(" ", 1) for line in done.stdout.splitlines()
                 if line.split(" ", 1)[0] in OBSERVER_OUTPUTS)
    for name in OBSERVER_OUTPUTS:
        samples = [item.split(":") for item in lines[name].split()]
        steps = np.array([int(k) for k, _ in samples])
        values = np.array([float.fromhex(v) for _, v in samples])
        assert steps[0] == 0 and len(steps) >= STEPS
        fs.assert_same_bits(values, run.observer[name][steps], name)


def test_the_closed_loop_acts_on_the_estimate(lockstep):
    open_loop, closed = lockstep["libcosim", "demo"], lockstep["libcosim", "closed-loop"]
    # The same sea and the same start: the same measurement at point 0 ...
    for a in ("[1]", "[2]", "[3]"):
        assert bits(open_loop.vessel["measuredPosition" + a][0]) == \
            bits(closed.vessel["measuredPosition" + a][0])
    # ... but another thrust, from the estimate; and the ship still keeps station.
    assert not np.array_equal(bits(open_loop.vessel["controlForce[1]"]),
                              bits(closed.vessel["controlForce[1]"]))
    errors = estimate_errors(closed)["position"]
    assert np.all(errors[:2] < 1.0) and errors[2] < 0.05


def error_table(runs):
    """docs/demo.md's rows: RMS estimate errors, open loop then closed loop."""
    deg = 180.0 / np.pi
    rows = []
    for label, system in (("demo (controller on the true motion)", "demo"),
                          ("closed loop (controller on the estimate)", "closed-loop")):
        e = estimate_errors(runs["libcosim", system])
        p, v = e["position"], e["velocity"]
        rows.append(f"| {label} | {p[0]:.3f} | {p[1]:.3f} | {p[2] * deg:.3f} | "
                    f"{v[0]:.4f} | {v[1]:.4f} | {v[2] * deg:.4f} |")
    return rows


def test_the_error_figures_of_the_demo_page_are_those_of_the_systems(lockstep):
    page = (SOURCE / "docs" / "demo.md").read_text(encoding="utf-8")
    for row in error_table(lockstep):
        assert row in page, f"docs/demo.md lacks the row\n{row}"
