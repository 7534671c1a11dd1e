"""What the FMU tests share: where the build put things, bit patterns, the
input scenario, our own driver, and an FMU1Slave whose status codes are read
as status codes.

The build passes its paths through the environment (tests/fmu/CMakeLists.txt).
"""

import os
import struct
import subprocess
from ctypes import POINTER, c_size_t

import numpy as np
from fmpy.fmi1 import (FMU1Slave, fmi1Boolean, fmi1Component, fmi1Integer, fmi1Real,
                       fmi1Status, fmi1StatusKind, fmi1String, fmi1ValueReference)

FMU = os.environ.get("QUAYSTONE_FMU", "")
VESSEL_FMU = os.environ.get("QUAYSTONE_VESSEL_FMU", "")
FMU2 = os.environ.get("QUAYSTONE_FMU2", "")
FMU3 = os.environ.get("QUAYSTONE_FMU3", "")
AARCH64 = os.environ.get("QUAYSTONE_AARCH64") == "1"
DRIVER = os.environ.get("QUAYSTONE_DRIVER", "")
WIN64 = os.environ.get("QUAYSTONE_WIN64") == "1"
VERSION = os.environ.get("QUAYSTONE_VERSION", "")

INPUTS = ["controlForce[1]", "controlForce[2]", "controlForce[3]",
          "measuredPosition[1]", "measuredPosition[2]", "measuredPosition[3]"]
OUTPUTS = ["velocityOutput[1]", "velocityOutput[2]", "velocityOutput[3]",
           "positionOutput[1]", "positionOutput[2]", "positionOutput[3]"]
INPUT_REFS = list(range(267, 273))
OUTPUT_REFS = [264, 265, 266, 273, 274, 275]


def bits(x):
    """The 64 bits of a double, for comparisons that see signed zeros and NaNs."""
    return struct.unpack("<Q", struct.pack("<d", float(x)))[0]


def hexbits(x):
    return "%016x" % bits(x)


def from_hexbits(text):
    return struct.unpack("<d", struct.pack("<Q", int(text, 16)))[0]


def scenario_inputs(t, scale=1.0):
    """Thrust and measured position of a ship moving slowly north-east in
    waves; the heading passes through pi (it is not wrapped). One row of six
    inputs per time; no negative zeros, which interpolation would not keep."""
    t = np.asarray(t, dtype=np.float64)
    return np.column_stack([
        scale * (1.0e5 + 2.0e5 * np.sin(0.05 * t)),
        scale * (3.0e4 + 5.0e4 * np.cos(0.07 * t)),
        scale * (2.0e6 + 1.0e6 * np.sin(0.03 * t)),
        10.0 + 0.5 * t + 0.3 * np.sin(0.6 * t),
        -5.0 + 0.2 * t + 0.2 * np.cos(0.5 * t),
        3.0 + 0.01 * t + 0.02 * np.sin(0.6 * t),
    ])


def input_signal(times, scale=1.0):
    """An FMPy input signal with one row per communication point, so that
    FMPy's interpolation hands the FMU each row's values exactly."""
    values = scenario_inputs(times, scale)
    signal = np.zeros(len(times), dtype=[("time", np.float64)] + [(n, np.float64) for n in INPUTS])
    signal["time"] = times
    for k, name in enumerate(INPUTS):
        signal[name] = values[:, k]
    return signal


# The FMI 3.0 FMU's inputs and outputs, each a 3-element array.
INPUT_ARRAYS = ["controlForce", "measuredPosition"]
OUTPUT_ARRAYS = ["velocityOutput", "positionOutput"]


def array_signal(times):
    """The scenario's inputs as the two 3-element arrays FMI 3.0 has."""
    values = scenario_inputs(times)
    signal = np.zeros(len(times), dtype=[("time", np.float64)]
                      + [(n, np.float64, (3,)) for n in INPUT_ARRAYS])
    signal["time"] = times
    signal["controlForce"] = values[:, 0:3]
    signal["measuredPosition"] = values[:, 3:6]
    return signal


def communication_grid(stop_time, interval):
    """The communication points FMPy computes for a run from 0: k * interval."""
    n = int(round(stop_time / interval))
    return np.arange(n + 1, dtype=np.float64) * interval


def run_driver(library, guid, stop_time, times, inputs, table_path):
    """Run our driver on the same calls that FMPy makes: inputs of row 0 and
    initialisation at times[0], then per step the inputs of row k and
    doStep(times[k], times[k + 1] - times[k]). Returns (rows, status line):
    rows of (time, six outputs) as doubles."""
    stop = "-" if stop_time is None else hexbits(stop_time)
    lines = ["init %s %s %s" % (hexbits(times[0]), stop, " ".join(map(hexbits, inputs[0])))]
    for k in range(len(times) - 1):
        h = times[k + 1] - times[k]
        lines.append("step %s %s %s" % (hexbits(times[k]), hexbits(h),
                                        " ".join(map(hexbits, inputs[k]))))
    with open(table_path, "w") as f:
        f.write("\n".join(lines) + "\n")
    run = subprocess.run([DRIVER, library, guid, str(table_path)],
                         capture_output=True, text=True, timeout=600)
    rows, status = [], None
    for line in run.stdout.splitlines():
        if line.startswith("status "):
            status = line
        else:
            rows.append([from_hexbits(v) for v in line.split()])
    if run.returncode not in (0, 2):
        raise RuntimeError("fmu_driver failed: " + run.stderr)
    return rows, status


def extracted_library(unzipdir):
    return os.path.join(str(unzipdir), "binaries", "linux64", "Quaystone.so")


def assert_same_bits(actual, expected, what):
    """Element-wise 64-bit equality of two tables, naming the first difference."""
    actual = np.asarray(actual, dtype=np.float64)
    expected = np.asarray(expected, dtype=np.float64)
    assert actual.shape == expected.shape, f"{what}: shape {actual.shape} != {expected.shape}"
    a = actual.view(np.uint64)
    e = expected.view(np.uint64)
    diff = np.argwhere(a != e)
    if len(diff):
        i = tuple(diff[0])
        raise AssertionError(f"{what}: {len(diff)} values differ, first at {i}: "
                             f"{actual[i]!r} ({a[i]:016x}) != {expected[i]!r} ({e[i]:016x})")


class FMU1CheckedSlave(FMU1Slave):
    """FMPy's FMU1Slave with the C prototypes that FMI 1.0 gives.

    FMPy 0.3.32 declares fmiInitializeSlave, fmiDoStep, fmiCancelStep, the
    five status queries and both derivative functions as returning a string,
    so ctypes reads a non-zero fmiStatus as a char pointer and Python dies
    with a segmentation fault instead of raising FMICallException; its
    fmiSetRealInputDerivatives even calls fmiInitializeSlave. FMPy builds
    its ctypes prototypes from these annotations, so redeclaring the methods
    is enough for _call to check every status. (FMPy picks the FMI version
    of the prototypes by the class name, so the name begins with FMU1.)
    """

    def fmi1InitializeSlave(self, component: fmi1Component, tStart: fmi1Real | float,
                            stopTimeDefined: fmi1Boolean | bool, tStop: fmi1Real | float) -> fmi1Status:
        return self._call("fmi1InitializeSlave", component, tStart, stopTimeDefined, tStop)

    def fmi1DoStep(self, c: fmi1Component, currentCommunicationPoint: fmi1Real | float,
                   communicationStepSize: fmi1Real | float, newStep: fmi1Boolean | bool) -> fmi1Status:
        return self._call("fmi1DoStep", c, currentCommunicationPoint, communicationStepSize, newStep)

    def fmi1CancelStep(self, c: fmi1Component) -> fmi1Status:
        return self._call("fmi1CancelStep", c)

    def fmi1SetRealInputDerivatives(self, c: fmi1Component, vr: POINTER(fmi1ValueReference),
                                    nvr: c_size_t | int, order: POINTER(fmi1Integer),
                                    value: POINTER(fmi1Real)) -> fmi1Status:
        return self._call("fmi1SetRealInputDerivatives", c, vr, nvr, order, value)

    def fmi1GetRealOutputDerivatives(self, c: fmi1Component, vr: POINTER(fmi1ValueReference),
                                     nvr: c_size_t | int, order: POINTER(fmi1Integer),
                                     value: POINTER(fmi1Real)) -> fmi1Status:
        return self._call("fmi1GetRealOutputDerivatives", c, vr, nvr, order, value)

    def fmi1GetStatus(self, c: fmi1Component, kind: fmi1StatusKind,
                      value: POINTER(fmi1Status)) -> fmi1Status:
        return self._call("fmi1GetStatus", c, kind, value)

    def fmi1GetRealStatus(self, c: fmi1Component, kind: fmi1StatusKind,
                          value: POINTER(fmi1Real)) -> fmi1Status:
        return self._call("fmi1GetRealStatus", c, kind, value)

    def fmi1GetIntegerStatus(self, c: fmi1Component, kind: fmi1StatusKind,
                             value: POINTER(fmi1Integer)) -> fmi1Status:
        return self._call("fmi1GetIntegerStatus", c, kind, value)

    def fmi1GetBooleanStatus(self, c: fmi1Component, kind: fmi1StatusKind,
                             value: POINTER(fmi1Boolean)) -> fmi1Status:
        return self._call("fmi1GetBooleanStatus", c, kind, value)

    def fmi1GetStringStatus(self, c: fmi1Component, kind: fmi1StatusKind,
                            value: POINTER(fmi1String)) -> fmi1Status:
        return self._call("fmi1GetStringStatus", c, kind, value)
