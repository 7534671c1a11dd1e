"""The vessel core through the test-only library vessel_probe (ctypes): a
record of its own per Probe, the 64 reals as a ctypes array."""

import ctypes
import os
import struct

REAL_COUNT = 64
STATUS = {0: "ok", 1: "notInitialised", 2: "invalidParameter", 3: "parameterOverflow"}


def library():
    path = os.environ.get("VESSEL_PROBE")
    assert path and os.path.isfile(path), "VESSEL_PROBE is not set: run these tests through CTest"
    lib = ctypes.CDLL(path)
    record = ctypes.c_void_p
    doubles = ctypes.POINTER(ctypes.c_double)
    words = ctypes.POINTER(ctypes.c_uint64)
    for name, restype, argtypes in [
            ("vesselProbeRecordSize", ctypes.c_size_t, []),
            ("vesselProbeSetDefaults", None, [record]),
            ("vesselProbeReals", doubles, [record]),
            ("vesselProbeSetSeed", None, [record, ctypes.c_int32]),
            ("vesselProbeSetControlOnEstimate", None, [record, ctypes.c_int]),
            ("vesselProbeInitialise", ctypes.c_int, [record, ctypes.POINTER(ctypes.c_uint32)]),
            ("vesselProbeStep", ctypes.c_int, [record]),
            ("vesselProbeRun", ctypes.c_int, [record, ctypes.c_int, ctypes.c_int, doubles]),
            ("vesselProbeLog", ctypes.c_double, [ctypes.c_double]),
            ("vesselProbeExp", ctypes.c_double, [ctypes.c_double]),
            ("vesselProbeLogs", None, [doubles, ctypes.c_int, doubles]),
            ("vesselProbeExps", None, [doubles, ctypes.c_int, doubles]),
            ("vesselProbeSinCoses", None, [doubles, ctypes.c_int, doubles]),
            ("vesselProbeTurned", None, [doubles, ctypes.c_int, doubles]),
            ("vesselProbeSeedWords", None, [ctypes.c_uint64, words]),
            ("vesselProbeOutputs", None, [words, ctypes.c_int, words]),
            ("vesselProbeNormals", None, [ctypes.c_uint64, ctypes.c_int, doubles])]:
        f = getattr(lib, name)
        f.restype, f.argtypes = restype, argtypes
    return lib


LIB = None


def lib():
    global LIB
    if LIB is None:
        LIB = library()
    return LIB


class Probe:
    """One vessel record: parameters and inputs written, outputs read, as
    an adapter would."""

    def __init__(self, parameters=None, seed=1, control_on_estimate=False):
        n = lib().vesselProbeRecordSize()
        self.memory = (ctypes.c_uint64 * ((n + 7) // 8))()
        self.record = ctypes.cast(self.memory, ctypes.c_void_p)
        lib().vesselProbeSetDefaults(self.record)
        self.reals = lib().vesselProbeReals(self.record)
        if parameters is not None:
            for i, x in enumerate(parameters):
                self.reals[i] = x
        lib().vesselProbeSetSeed(self.record, seed)
        lib().vesselProbeSetControlOnEstimate(self.record, int(control_on_estimate))

    def initialise(self):
        """(status, reference)."""
        reference = ctypes.c_uint32()
        status = lib().vesselProbeInitialise(self.record, ctypes.byref(reference))
        return STATUS[status], reference.value

    def step(self):
        return STATUS[lib().vesselProbeStep(self.record)]

    def real_list(self):
        return [self.reals[j] for j in range(REAL_COUNT)]

    def run(self, steps, feedback=False):
        """The 64 reals after initialisation and after every step, as one
        flat ctypes array."""
        out = (ctypes.c_double * ((steps + 1) * REAL_COUNT))()
        status = lib().vesselProbeRun(self.record, steps, int(feedback), out)
        assert status == 0, STATUS[status]
        return out


def bits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def apply(f, xs, results=1, width=1):
    """f (vesselProbeLogs, vesselProbeExps, ...) over a list of doubles, taken
    width at a time, with results doubles out of each."""
    n = len(xs) // width
    a = (ctypes.c_double * len(xs))(*xs)
    out = (ctypes.c_double * (n * results))()
    f(a, n, out)
    return list(out)
