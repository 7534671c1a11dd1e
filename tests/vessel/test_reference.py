"""The C++ vessel core against the plain-Python reference, bit for bit: whole
runs of several parameter sets and seeds (all 64 reals after initialisation
and after every step), the estimate inputs switched on and off, refused
parameters, and the logarithm, the exponential and the normal numbers on
their own."""

import math
import random

import pytest

import probe
import vessel_reference as ref
from cases import RUNS, parameters

VR = ref.VR


def reference_rows(p, seed, feedback, steps):
    vessel = ref.Vessel(p, seed, control_on_estimate=feedback)
    vessel.initialise()
    rows = [list(vessel.reals)]
    for _ in range(steps):
        if feedback:
            ref.feed_back(vessel)
        vessel.step()
        rows.append(list(vessel.reals))
    return rows


def first_difference(rows, flat):
    for k, row in enumerate(rows):
        for j, x in enumerate(row):
            y = flat[k * probe.REAL_COUNT + j]
            if probe.bits(x) != probe.bits(y):
                return f"step {k}, value reference {j}: reference {x!r}, library {y!r}"
    return None


@pytest.mark.parametrize("name", RUNS)
def test_whole_runs_are_the_reference_bit_for_bit(name):
    p, seed, feedback, steps = RUNS[name]
    flat = probe.Probe(p, seed, control_on_estimate=feedback).run(steps, feedback=feedback)
    assert first_difference(reference_rows(p, seed, feedback, steps), flat) is None


def test_arbitrary_estimates_and_the_switch_flipped_mid_run():
    rng = random.Random(5)
    vessel = ref.Vessel(seed=4)
    library = probe.Probe(seed=4)
    vessel.initialise()
    assert library.initialise() == ("ok", 0)
    for k in range(400):
        on = (k // 50) % 2 == 1
        vessel.control_on_estimate = on
        probe.lib().vesselProbeSetControlOnEstimate(library.record, int(on))
        for source, target, spread in [("truePosition", "estimatedPosition", (0.5, 0.5, 0.01)),
                                       ("trueVelocity", "estimatedVelocity", (0.05, 0.05, 0.001))]:
            for i in range(3):
                x = vessel.reals[VR[source] + i] + rng.gauss(0.0, spread[i])
                vessel.reals[VR[target] + i] = x
                library.reals[VR[target] + i] = x
        vessel.step()
        assert library.step() == "ok"
        assert [probe.bits(x) for x in vessel.reals] == \
            [probe.bits(x) for x in library.real_list()], f"step {k + 1}"


REFUSED = [
    (dict(mass=0.0), ("invalidParameter", VR["mass"])),
    (dict(yawInertia=math.inf), ("invalidParameter", VR["yawInertia"])),
    (dict(waveDamping=[0.1, math.nan]), ("invalidParameter", VR["waveDamping"] + 1)),
    (dict(forceTimeConstant=[600.0, 600.0, -1.0]), ("invalidParameter", VR["forceTimeConstant"] + 2)),
    (dict(turnEnd=-math.inf), ("invalidParameter", VR["turnEnd"])),
    (dict(controllerDamping=-1e-9), ("invalidParameter", VR["controllerDamping"])),
    (dict(mass=1e200, massFactor=1e200), ("parameterOverflow", VR["massFactor"])),
    (dict(waveFrequency=[0.4, 0.4, 1e-320]), ("parameterOverflow", VR["waveFrequency"] + 2)),
    (dict(controllerBandwidth=[1e-110, 0.06, 0.1]), ("parameterOverflow", VR["controllerBandwidth"])),
]


@pytest.mark.parametrize("changes,expected", REFUSED)
def test_refused_parameters_are_refused_alike(changes, expected):
    p = parameters(**changes)
    with pytest.raises(ref.Refused) as refused:
        ref.Vessel(p).initialise()
    assert (refused.value.status, refused.value.reference) == expected
    library = probe.Probe(p)
    assert library.initialise() == expected
    assert library.step() == "notInitialised"


def log_arguments(rng, n):
    out = []
    for j in range(n):
        kind = j % 4
        if kind == 0:
            out.append(((rng.getrandbits(53)) + 1) * 2.0 ** -53)        # the tail's u
        elif kind == 1:
            out.append(ref.to_double(rng.getrandbits(63) % 0x7FF0000000000000))  # any positive
        elif kind == 2:
            out.append(1.0 + (rng.getrandbits(20) - (1 << 19)) * 2.0 ** -52)  # near 1
        else:
            out.append(ref.to_double(rng.getrandbits(52)))               # subnormal
    return out + [0.0, -0.0, math.inf, -math.inf, -1.0, math.nan, 1.0, 2.0, 0.5]


def exp_arguments(rng, n):
    out = []
    for j in range(n):
        kind = j % 4
        if kind == 0:
            out.append(rng.uniform(-750.0, 712.0))
        elif kind == 1:
            out.append(rng.uniform(-1.0, 1.0))
        elif kind == 2:
            out.append(-0.1 / rng.uniform(1e-3, 1e6))        # the force's decay
        else:
            out.append(rng.getrandbits(11) * 0.6931471805599453 * rng.choice([-1, 1]))
    return out + [0.0, -0.0, math.inf, -math.inf, math.nan, 1e-300, -1e-300,
                  float.fromhex("0x1.62e42fefa39efp+9"), -float.fromhex("0x1.74910d52d3052p+9")]


@pytest.mark.parametrize("name", ["log", "exp"])
def test_logarithm_and_exponential_are_the_references(name):
    rng = random.Random(17)
    xs = (log_arguments if name == "log" else exp_arguments)(rng, 100000)
    f = ref.log if name == "log" else ref.exp
    library = probe.apply(probe.lib().vesselProbeLogs if name == "log" else probe.lib().vesselProbeExps, xs)
    mismatches = [(x, f(x), y) for x, y in zip(xs, library) if probe.bits(f(x)) != probe.bits(y)]
    assert not mismatches, mismatches[:5]


@pytest.mark.parametrize("seed", [0, 1, 2026, 2 ** 64 - 1])
def test_normals_are_the_references(seed):
    import ctypes
    n = 20001
    out = (ctypes.c_double * n)()
    probe.lib().vesselProbeNormals(seed, n, out)
    generator = ref.Random(seed)
    expected = [generator.normal() for _ in range(n)]
    assert [probe.bits(x) for x in expected] == [probe.bits(x) for x in out]
