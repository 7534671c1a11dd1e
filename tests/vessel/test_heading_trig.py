"""The sine and cosine of the vessel's headings: the library's bits are the
reference's, within the bound docs/vessel.md states against mpmath, with the
ends of its range handed to the correctly rounded pair, and the turn of a
pair by a small angle the same."""

import math
import random

import mpmath
import pytest

import probe
import vessel_reference as ref

# docs/vessel.md: within 2.5 units in the last place of the result plus
# 2^-100 (largest found: 1.37 units for headings within 2 pi, 2.03 units up
# to 2^19); the turned pair within 3 2^-53 of the exact values (largest
# found: 2.05 2^-53), an absolute bound, as it turns by sums of products.
SIN_COS_UNITS = 2.5
TURNED_BOUND = 3.0 * 2.0 ** -53
ABSOLUTE = 2.0 ** -100


def library_pairs(xs):
    flat = probe.apply(probe.lib().vesselProbeSinCoses, xs, results=2)
    return list(zip(flat[0::2], flat[1::2]))


def library_turned(rows):
    flat = probe.apply(probe.lib().vesselProbeTurned, [v for row in rows for v in row], results=2, width=4)
    return list(zip(flat[0::2], flat[1::2]))


def headings(seed, n=20000):
    rng = random.Random(seed)
    kinds = [lambda: rng.uniform(-2 * math.pi, 2 * math.pi), lambda: rng.uniform(-1e-3, 1e-3),
             lambda: rng.uniform(-2.0 ** 19, 2.0 ** 19),
             lambda: rng.randint(-400000, 400000) * (math.pi / 2) + rng.uniform(-1e-6, 1e-6)]
    return [kinds[j % 4]() for j in range(n)]


EDGES = [0.0, -0.0, 1e-300, -5e-324, math.pi / 4, 2.0 ** 19, -2.0 ** 19, 2.0 ** 19 + 1.0,
         1e22, math.inf, -math.inf, math.nan]


def test_the_library_gives_the_references_bits():
    xs = headings(3) + EDGES
    expected = [ref.heading_sin_cos(x) for x in xs]
    mismatches = [(x, e, g) for x, e, g in zip(xs, expected, library_pairs(xs))
                  if [probe.bits(v) for v in e] != [probe.bits(v) for v in g]]
    assert not mismatches, mismatches[:5]


@pytest.mark.parametrize("x,sine,cosine", [
    (0.0, 0.0, 1.0), (-0.0, -0.0, 1.0), (5e-324, 5e-324, 1.0), (math.inf, math.nan, math.nan)])
def test_the_ends_keep_their_signs_and_bits(x, sine, cosine):
    (s, c), = library_pairs([x])
    assert probe.bits(s) == probe.bits(sine if not math.isnan(sine) else ref.to_double(0x7FF8000000000000))
    assert probe.bits(c) == probe.bits(cosine if not math.isnan(cosine) else ref.to_double(0x7FF8000000000000))


def test_beyond_its_range_it_is_the_correctly_rounded_pair():
    xs = [2.0 ** 19 * (1 + 2.0 ** -52), -2.0 ** 19 * (1 + 2.0 ** -52), 1e6, 3e15, 1e300, math.nan]
    for x, pair in zip(xs, library_pairs(xs)):
        assert [probe.bits(v) for v in pair] == [probe.bits(v) for v in ref.sin_cos(x)], x


def error(y, exact):
    _, e = mpmath.frexp(abs(exact))
    ulp = mpmath.ldexp(1, max(int(e) - 53, -1074))
    return abs(mpmath.mpf(y) - exact) - ABSOLUTE, ulp


def within(y, exact, units):
    excess, ulp = error(y, exact)
    return excess <= units * ulp


def test_the_pair_is_within_its_bound():
    xs = headings(5)
    with mpmath.workprec(200):
        bad = [(x, s, c) for x, (s, c) in zip(xs, library_pairs(xs))
               if not (within(s, mpmath.sin(x), SIN_COS_UNITS) and within(c, mpmath.cos(x), SIN_COS_UNITS))]
    assert not bad, bad[:5]


def turn_rows(seed, n=20000):
    rng = random.Random(seed)
    rows = []
    for j in range(n):
        x = rng.uniform(-7.0, 7.0)
        # within 2^-7, and (every tenth) beyond it, where the pair of x + d is computed afresh
        d = rng.uniform(-2.0 ** -7, 2.0 ** -7) if j % 10 else rng.uniform(-1.0, 1.0)
        s, c = ref.heading_sin_cos(x)
        rows.append((s, c, d, x + d, x))
    return rows + [(0.0, 1.0, 2.0 ** -7, 2.0 ** -7, 0.0), (0.0, 1.0, -2.0 ** -7, -2.0 ** -7, 0.0),
                   (0.0, 1.0, math.nan, math.nan, 0.0)]


def test_the_turned_pair_is_the_references_and_within_its_bound():
    rows = turn_rows(8)
    got = library_turned([row[:4] for row in rows])
    for row, pair in zip(rows, got):
        assert [probe.bits(v) for v in pair] == [probe.bits(v) for v in ref.turned(*row[:4])], row
    with mpmath.workprec(200):
        for (s, c, d, xd, x), (sd, cd) in zip(rows, got):
            if math.isnan(d):
                continue
            angle = mpmath.mpf(x) + mpmath.mpf(d) if abs(d) <= 2.0 ** -7 else mpmath.mpf(xd)
            assert abs(mpmath.mpf(sd) - mpmath.sin(angle)) <= TURNED_BOUND, (x, d)
            assert abs(mpmath.mpf(cd) - mpmath.cos(angle)) <= TURNED_BOUND, (x, d)
