"""The vessel's own logarithm and exponential against mpmath: the error in
units in the last place of the exact value on seeded samples of every range
they serve, within the bounds docs/vessel.md states; and the properties the
normal numbers' tail relies on."""

import math
import random

import mpmath
import pytest

import probe
import vessel_reference as ref

# The bounds docs/vessel.md states, a little above the largest errors found
# in 2 million arguments each (0.839, 0.671 and 0.751), in units in the last
# place of the exact value (for a subnormal result, of the smallest subnormal).
LOG_BOUND = 0.9
EXP_BOUND = 0.7
EXP_SUBNORMAL_BOUND = 0.8


def ulp_error(y, exact):
    magnitude = abs(exact)
    _, e = mpmath.frexp(magnitude)
    ulp = mpmath.ldexp(1, max(int(e) - 53, -1074))
    return float(abs(mpmath.mpf(y) - exact) / ulp)


def largest_error(f, exact, xs):
    values = probe.apply(f, xs)
    with mpmath.workprec(160):
        return max((ulp_error(y, exact(x)), x) for x, y in zip(xs, values))


SAMPLE = 30000


def samples(kind, seed):
    rng = random.Random(seed)
    draw = {
        "tail u": lambda: (rng.getrandbits(53) + 1) * 2.0 ** -53,
        "every positive double": lambda: ref.to_double(
            rng.getrandbits(63) % 0x7FF0000000000000 or 1),
        "near 1": lambda: 1.0 + (rng.getrandbits(24) - (1 << 23)) * 2.0 ** -53,
        "normal results": lambda: rng.uniform(-708.39, 709.78),
        "[-1, 1]": lambda: rng.uniform(-1.0, 1.0),
        "force decays": lambda: -0.1 / math.exp(rng.uniform(math.log(1e-3), math.log(1e7))),
        "subnormal results": lambda: rng.uniform(-745.13, -708.4),
    }[kind]
    return [draw() for _ in range(SAMPLE)]


@pytest.mark.parametrize("kind", ["tail u", "every positive double", "near 1"])
def test_the_logarithm_is_within_its_bound(kind):
    error, at = largest_error(probe.lib().vesselProbeLogs, mpmath.log, samples(kind, 3))
    assert error < LOG_BOUND, f"{error:.4f} ulp at {at!r}"


@pytest.mark.parametrize("kind", ["normal results", "[-1, 1]", "force decays"])
def test_the_exponential_is_within_its_bound(kind):
    error, at = largest_error(probe.lib().vesselProbeExps, mpmath.exp, samples(kind, 4))
    assert error < EXP_BOUND, f"{error:.4f} ulp at {at!r}"


def test_the_exponential_rounds_into_the_subnormals_within_its_bound():
    error, at = largest_error(probe.lib().vesselProbeExps, mpmath.exp,
                              samples("subnormal results", 5))
    assert error < EXP_SUBNORMAL_BOUND, f"{error:.4f} units of 2^-1074 at {at!r}"


def test_the_logarithm_of_every_tail_u_is_not_positive():
    # The tail's -ln u needs ln u <= 0 for u in (0, 1]; the largest u below 1
    # are where a rounding could go wrong.
    us = [1.0 - k * 2.0 ** -53 for k in range(20000)] + samples("tail u", 6)
    logs = probe.apply(probe.lib().vesselProbeLogs, us)
    assert all(y <= 0.0 for y in logs)
    assert probe.bits(logs[0]) == 0  # ln 1 = +0


def neighbours(x, n=200):
    """The n doubles next to x on either side and x, in rising order."""
    b = ref.to_bits(x)
    return sorted(ref.to_double(b + k) for k in range(-n, n + 1))


def test_both_rise_with_their_argument_across_their_reductions():
    # Where the reductions switch (m halved above sqrt 2, k stepping at
    # (k + 1/2) ln 2), a slip shows as a fall between neighbouring doubles.
    sqrt2 = float.fromhex("0x1.6a09e667f3bcdp+0")
    log_points = [math.ldexp(sqrt2, e) for e in (-60, -1, 0, 1, 40)] + [1.0, 0.5, 2.0 ** -1022]
    for x in log_points:
        xs = neighbours(x)
        logs = probe.apply(probe.lib().vesselProbeLogs, xs)
        assert all(a <= b for a, b in zip(logs, logs[1:])), x
    exp_points = [(k + 0.5) * 0.6931471805599453 for k in (-1000, -3, -1, 0, 2, 900)] + [2.0 ** -30]
    for x in exp_points:
        xs = neighbours(x)
        exps = probe.apply(probe.lib().vesselProbeExps, xs)
        assert all(a <= b for a, b in zip(exps, exps[1:])), x
    xs = sorted(samples("tail u", 7))
    logs = probe.apply(probe.lib().vesselProbeLogs, xs)
    assert all(a <= b for a, b in zip(logs, logs[1:]))
