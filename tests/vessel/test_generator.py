"""The vessel's generator against an independent xoshiro256**: randomgen's
Xoshiro256 from the same four words gives the same outputs, for states made
by the vessel's SplitMix64 seeding and for arbitrary ones; and the seeding
is SplitMix64 as documented."""

import ctypes
import random

import numpy as np
import pytest
from randomgen import Xoshiro256

import probe
import vessel_reference as ref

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
