"""The compiled truth simulator gives the same bits as the plain-Python one
it replaced, on the demo's sea and on a campaign's."""

import math

import numpy as np
import pytest
import scenario_reference as plain

from quaystone import scenario

FIELDS = ("time", "force", "measured", "position", "velocity", "wave", "environment")
# The demo's manoeuvre squeezed into the first minute, so that the short runs
# pass through every phase of the reference trajectory.
SHORT_MANOEUVRE = (
    (10.0, 30.0, 6.0, -3.0, 0.0, "move"),
    (30.0, 45.5, 6.0, -3.0, math.radians(-25.0), "turn"),
)
CASES = [
    ("demo sea", 60.0, 1, scenario.Sea()),
    ("campaign sea", 45.0, 123, scenario.Sea(
        wave_frequency=0.7, wave_damping=0.05, wave_rms=(1.4, 1.5, math.radians(2.5)),
        noise_rms=(0.1, 0.12, math.radians(0.1)), mean_force=(-60.0e3, 40.0e3, -0.6e6),
        force_variation=(4.0e3, 4.0e3, 0.07e6), force_time_constant=300.0)),
    ("one step", 0.1, 7, scenario.Sea()),
]


@pytest.mark.parametrize("duration,seed,sea", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_compiled_truth_equals_plain_python_bit_for_bit(monkeypatch, duration, seed, sea):
    monkeypatch.setattr(plain, "MANOEUVRE", SHORT_MANOEUVRE)
    expected = plain.simulate(duration=duration, seed=seed, sea=plain.Sea(**vars(sea)))
    actual = scenario.simulate(duration=duration, seed=seed, sea=sea, manoeuvre=SHORT_MANOEUVRE)
    for name in FIELDS:
        a, e = getattr(actual, name), getattr(expected, name)
        assert a.shape == e.shape, name
        differ = np.argwhere(a.view(np.uint64) != e.view(np.uint64))
        assert len(differ) == 0, f"{name}: {len(differ)} values differ, first at {differ[0]}"


def test_default_run_is_the_demo_scenario():
    # The demo's scenario (the module defaults) over its whole 400 s manoeuvre.
    expected = plain.simulate()
    actual = scenario.simulate()
    for name in FIELDS:
        assert np.array_equal(getattr(actual, name).view(np.uint64),
                              getattr(expected, name).view(np.uint64)), name
