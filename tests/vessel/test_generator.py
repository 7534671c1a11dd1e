"""The vessel's generator against an independent xoshiro256**: randomgen's
Xoshiro256 from the same four words gives the same outputs, for states made
by the vessel's SplitMix64 seeding and for arbitrary ones; the seeding is
SplitMix64 as documented; and the ziggurat's committed tables are what their
script computes, layers of equal area."""

import ctypes
import os
import random

import mpmath
import numpy as np
import pytest
from randomgen import Xoshiro256

import probe
import vessel_reference as ref
import make_ziggurat  # noqa: E402,I100 (on the path that vessel_reference sets)

COUNT = 100000


def library_outputs(words, count):
    state = (ctypes.c_uint64 * 4)(*words)
    out = (ctypes.c_uint64 * count)()
    probe.lib().vesselProbeOutputs(state, count, out)
    return list(out)


def randomgen_outputs(words, count):
    generator = Xoshiro256(0)
    state = generator.state
    state["s"] = np.array(words, dtype=np.uint64)
    state["has_uint32"] = 0
    generator.state = state
    return [int(x) for x in generator.random_raw(count)]


def seed_words(seed):
    words = (ctypes.c_uint64 * 4)()
    probe.lib().vesselProbeSeedWords(seed, words)
    return list(words)


@pytest.mark.parametrize("seed", [0, 1, 2, 7, 2026, 0xFFFFFFFF, 2 ** 64 - 1])
def test_seeded_states_give_randomgens_outputs(seed):
    words = seed_words(seed)
    assert words == ref.Random(seed).s  # SplitMix64 from the seed
    assert library_outputs(words, COUNT) == randomgen_outputs(words, COUNT)


def test_arbitrary_states_give_randomgens_outputs():
    rng = random.Random(9)
    for _ in range(20):
        words = [rng.getrandbits(64) for _ in range(4)]
        assert library_outputs(words, 2000) == randomgen_outputs(words, 2000)
    words = [1, 2, 3, 4]
    assert library_outputs(words, 6) == randomgen_outputs(words, 6) == [
        0x2D00, 0x0, 0x5A007080, 0x10E0000000009D80, 0x10E0B61CE1009D80, 0x0870021CE143AD00]


def test_the_seeding_is_splitmix64():
    # The published first outputs of SplitMix64 from 0.
    counter, outputs = 0, []
    for _ in range(3):
        counter, out = ref.split_mix(counter)
        outputs.append(out)
    assert outputs == [0xE220A8397B1DCDAF, 0x6E789E6AA1B965F4, 0x06C45D188009454F]
    assert seed_words(0) == outputs + [ref.split_mix(counter)[1]]


def test_the_ziggurat_tables_are_what_their_script_computes():
    path = os.path.join(os.environ["QUAYSTONE_SOURCE_DIR"], "src", "vessel", "ziggurat_tables.h")
    with open(path, encoding="utf-8") as f:
        assert f.read() == make_ziggurat.header()


def test_the_ziggurats_layers_have_equal_areas_under_the_curve():
    close = mpmath.mpf(2) ** -150  # far below a double's precision, 2^-53
    with mpmath.workprec(256):
        r, v, x, y = make_ziggurat.tables()
        # The published start of the tail for 256 layers (Marsaglia and Tsang).
        assert float(r) == 3.6541528853610088
        assert abs(x[0] * y[1] / v - 1) < close  # the base, with the tail beyond r
        assert all(abs(x[i] * (y[i + 1] - y[i]) / v - 1) < close for i in range(1, 256))
        assert all(x[i] > x[i + 1] for i in range(256)) and x[256] == 0 and y[256] == 1
        tail = mpmath.sqrt(mpmath.pi / 2) * mpmath.erfc(r / mpmath.sqrt(2))
        assert abs((v - r * y[1]) / tail - 1) < close
