"""libcosim (libcosimpy) runs both FMUs, as it runs any FMI 1.0 or 2.0
co-simulation FMU, and both give the bits our own driver gets from the
library: libcosim counts time in integer nanoseconds, so the step is one
that is exact in both, 0.125 s. The reference is FMPy's FMI 1.0 slave stepped
at the same points."""

import subprocess
import sys
import textwrap

import numpy as np
import pytest

import fmu_support as fs

STEP = 0.125
STOP = 10.0

SCRIPT = textwrap.dedent("""
    import sys
    from libcosimpy.CosimExecution import CosimExecution
    from libcosimpy.CosimObserver import CosimObserver
    from libcosimpy.CosimSlave import CosimLocalSlave
    fmu, step, stop = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
    inputs = [float(x) for x in sys.argv[4:10]]
    ex = CosimExecution.from_step_size(step_size=int(round(step * 1e9)))
    observer = CosimObserver.create_last_value()
    ex.add_observer(observer)
    i = ex.add_local_slave(CosimLocalSlave(fmu_path=fmu, instance_name="observer"))
    for vr, x in zip(range(267, 273), inputs):
        ex.real_initial_value(i, vr, x)
    ex.real_initial_value(i, 8, 0.4)
    assert ex.simulate_until(target_time=int(round(stop * 1e9)))
    values = observer.last_real_values(i, list(range(306)))
    print("reals " + " ".join(float(v).hex() for v in values))
""")

INPUTS = [1.5e5, -2.0e4, 3.0e6, 12.0, -4.0, 0.4]


def libcosim_reals(fmu, tmp_path):
    run = subprocess.run([sys.executable, "-c", SCRIPT, fmu, str(STEP), str(STOP)]
                         + [repr(x) for x in INPUTS],
                         capture_output=True, text=True, timeout=300, cwd=tmp_path)
    assert run.returncode == 0, run.stdout[-3000:] + run.stderr[-3000:]
    line = [l for l in run.stdout.splitlines() if l.startswith("reals ")][-1]
    return np.array([float.fromhex(v) for v in line.split()[1:]])


@pytest.mark.parametrize("which", ["fmi1", "fmi2"])
def test_libcosim_runs_the_fmu_with_the_libraries_bits(fmu_path, fmu2_path, tmp_path, which):
    path = fmu_path if which == "fmi1" else fmu2_path
    got = libcosim_reals(path, tmp_path)
    assert len(got) == 306
    # The reference: FMPy's FMI 1.0 slave stepped by hand at the same points.
    import fmpy
    from fmpy.fmi1 import FMU1Slave
    unzipdir = fmpy.extract(fmu_path, unzipdir=str(tmp_path / "ref"))
    md = fmpy.read_model_description(fmu_path)
    ref = FMU1Slave(guid=md.guid, unzipDirectory=unzipdir, modelIdentifier="Quaystone",
                    instanceName="reference")
    ref.instantiate()
    ref.setReal(fs.INPUT_REFS, INPUTS)
    ref.setReal([8], [0.4])
    ref.initialize(tStart=0.0, stopTime=STOP)
    steps = int(round(STOP / STEP))
    for k in range(steps):
        ref.doStep(currentCommunicationPoint=k * STEP, communicationStepSize=STEP)
    expected = np.array(ref.getReal(list(range(306))))
    ref.terminate()
    ref.freeInstance()
    fs.assert_same_bits(got, expected, f"libcosim's {which} run")
    assert abs(got[273]) > 0
