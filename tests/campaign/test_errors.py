"""The errors of a run: the compiled exactly rounded sum of squares gives
math.fsum's double on every kind of column (wide exponent ranges, ties that
round to even across partials, subnormals, cancellation-free runs of equal
values, infinities, overflow), and a run's errors are those of the plain
fsum formula they replaced, bit for bit."""

import math

import numpy as np
import pytest
from conftest import truth_of

from quaystone import _stepper
from quaystone.campaign import runs


def columns():
    rng = np.random.default_rng(7)
    tie = 2.0 ** -27     # its square is half an ulp of 1.0: the tie of the rounding
    yield "tie to even", np.array([1.0, tie, tie * 2.0 ** -40])
    yield "tie, even already", np.array([1.0, tie])
    yield "one value", np.array([3.0])
    yield "zeros and signed zeros", np.array([0.0, -0.0, 0.0])
    yield "subnormal squares", 2.0 ** rng.uniform(-540, -500, 200)
    yield "huge and tiny", np.array([1e154, 1e-154, 3.0, 1e150, 1e-160])
    yield "equal values", np.full(3001, 0.1)
    for k in range(40):
        n = int(rng.integers(1, 4001))
        scale = 10.0 ** rng.integers(-150, 150, n) if k % 2 else rng.uniform(0.0, 2.0)
        yield f"random {k}", rng.standard_normal(n) * scale


CASES = list(columns())


@pytest.mark.parametrize("values", [c[1] for c in CASES], ids=[c[0] for c in CASES])
def test_exact_sum_of_squares_is_fsums_double(values):
    block = np.column_stack([values, -values])
    expected = math.fsum(np.square(values).tolist())
    for column in (0, 1):
        total, status = _stepper.sum_of_squares(block, column, 2)
        assert status == 0 and total.hex() == expected.hex()


@pytest.mark.parametrize("values,expected", [
    ([1.0, math.inf, 2.0], math.inf),
    ([math.nan, 1.0], math.nan),
    ([1e200, 1.0], math.inf),              # the square overflows: an infinite input
    ([1.2e154] * 10, math.inf),            # the sum overflows: fsum's OverflowError
])
def test_rms_of_non_finite_columns(values, expected):
    result = runs._rms(np.array(values).reshape(-1, 1), 0)
    assert (math.isnan(result) and math.isnan(expected)) or result == expected


def plain_errors(truth, position, velocity, start, weights):
    """The formula before the sum was compiled."""
    keep = truth.time >= start
    pose = position[keep] - truth.position[keep]
    speed = velocity[keep] - truth.velocity[keep]

    def rms(column):
        try:
            return math.sqrt(math.fsum(np.square(column).tolist()) / len(column))
        except OverflowError:
            return math.inf
    values = [rms(pose[:, 0]), rms(pose[:, 1]), rms(pose[:, 2]) * runs.DEGREES,
              rms(speed[:, 0]), rms(speed[:, 1]), rms(speed[:, 2]) * runs.DEGREES]
    used = [(w, r) for w, r in zip(weights, values) if w > 0.0]
    weighted = math.fsum(w * r for w, r in used) / math.fsum(w for w, _ in used)
    return tuple(values) + (weighted,)


@pytest.mark.parametrize("first", [0, 1, 1000])
def test_sums_of_squared_differences_are_those_of_the_differences(first):
    """On strided views of wider arrays, as a run's values and truth lie,
    every kind of column and the non-finite ones: the sums and statuses
    sum_of_squares gives of the differences made first."""
    specials = [np.array([1.0, math.inf, 2.0]), np.array([math.nan, 1.0]),
                np.array([1e200, 1.0]), np.array([1.2e154] * 10), np.array([math.inf, -math.inf])]
    for values in [c[1] for c in CASES] + specials:
        rows = len(values) + first
        rng = np.random.default_rng(rows)
        wide_a = rng.standard_normal((rows, 6))
        wide_b = rng.standard_normal((rows, 18))
        wide_a[first:, 4] = values + wide_b[first:, 9]
        a, b = wide_a[:, 3:6], wide_b[:, 8:11]
        got = _stepper.sums_of_squared_differences(a, b, first)
        differences = np.ascontiguousarray(a[first:] - b[first:])
        expected = tuple(_stepper.sum_of_squares(differences, c, 3) for c in range(3))
        assert [(t.hex(), s) for t, s in got] == [(t.hex(), s) for t, s in expected]


def test_sums_of_squared_differences_refuse_what_is_not_two_alike_tables():
    table = np.zeros((4, 3))
    for a, b, first, error in [(table, np.zeros((4, 2)), 0, ValueError),
                               (table, np.zeros((5, 3)), 0, ValueError),
                               (table, table, 5, ValueError), (table, table, -1, ValueError),
                               (np.zeros(4), np.zeros(4), 0, TypeError),
                               (table.astype(np.float32), table, 0, TypeError),
                               (table, b"abc", 0, TypeError)]:
        with pytest.raises(error):
            _stepper.sums_of_squared_differences(a, b, first)


def test_sum_of_squares_refuses_a_column_outside_the_rows():
    block = np.zeros((4, 3))
    for column, columns in ((3, 3), (-1, 3), (0, 5), (0, 0)):
        with pytest.raises(ValueError, match="outside the rows"):
            _stepper.sum_of_squares(block, column, columns)


@pytest.fixture(scope="module")
def unpacked(fmu):
    from quaystone import fmu as fmu_layer
    loaded = fmu_layer.Fmu.unpack(fmu, fmu_layer.read_description(fmu))
    yield loaded
    loaded.close()


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_run_errors_are_the_plain_formulas(vessel, unpacked, seed):
    truth = truth_of(vessel, unpacked, 120.0, seed)
    rng = np.random.default_rng(seed)
    # An estimate near the truth, as the observer's is.
    position = truth.position + 0.3 * rng.standard_normal(truth.position.shape)
    velocity = np.asfortranarray(truth.velocity + 0.05 * rng.standard_normal((len(truth.time), 3)))
    weights = (1.0, 2.0, 0.5, 0.0, 1.0, 0.0)
    actual = runs.errors(truth, position, velocity, 30.0, weights)
    expected = plain_errors(truth, position, velocity, 30.0, weights)
    assert [v.hex() for v in actual] == [v.hex() for v in expected]
