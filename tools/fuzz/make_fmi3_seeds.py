#!/usr/bin/env python3
"""Write the seed corpus of tools/fuzz/fmi3_fuzzer.cpp into tools/fuzz/corpus-fmi3/.

    make_fmi3_seeds.py [DIR]

Each seed is one path through the FMI 3.0 FMU, in the input format at the top
of fmi3_fuzzer.cpp: op and slot bytes, then the operands."""

import struct

from fmu_seeds import ONE, POINT_ONE, ZERO, call, real_i16, state_seeds, write

INSTANTIATE, FREE, ENTER, EXIT, TERMINATE, RESET, STEP, GET = range(8)
SET, OTHER_TYPES, GET_STATE, SET_STATE, FREE_STATE, SERIALIZE, OTHER, EVERYTHING = range(8, 16)
LOGGING = 1


def ours(slot=0, flags=LOGGING, which=0, token=0, name=0, fail=0):
    return call(INSTANTIATE, slot, bytes([which, token, name, fail, flags]))


def access(refs, count=0, nulls=0):
    return bytes([len(refs), nulls, count]) + struct.pack("<%dH" % len(refs), *refs)


def initialised(slot=0, stop=10.0):
    # The two input arrays set whole in initialization mode: 6 values.
    return (ours(slot) + call(ENTER, slot, ZERO, bytes([1]), real_i16(stop))
            + call(SET, slot, access([267, 270]), real_i16(100), real_i16(0.5), ZERO,
                   real_i16(3), ZERO, real_i16(0.2), ZERO)
            + call(EXIT, slot))


def step(slot=0):
    return call(STEP, slot, bytes([1]), ZERO, POINT_ONE, ZERO)


SEEDS = {
    **state_seeds(initialised, step, GET_STATE),
    "run": initialised() + step() * 5
    + call(GET, 0, access([264, 273, 306]), *([ZERO] * 8)) + call(EVERYTHING)
    + call(TERMINATE) + call(FREE),
    "arrays_and_counts": initialised()
    + call(GET, 0, access([48], 0), *([ZERO] * 37))          # waveSystem whole
    + call(GET, 0, access([49], 0), *([ZERO] * 2))           # an element: refused
    + call(GET, 0, access([48, 9], 1), *([ZERO] * 37))       # one value short
    + call(SET, 0, access([267], 2), *([ONE] * 5))           # one value over
    + call(SET, 0, access([306], 0), ONE, ONE)               # time
    + call(SET, 0, access([9], 0), ONE, ONE)                 # a parameter in step mode
    + call(SET, 0, access([0xF005], 0), ONE)                 # no variable
    + call(GET, 0, access([267, 270], 0, 3), *([ZERO] * 7)),  # null arrays
    "wrong_states": ours() + step() + call(EXIT) + call(TERMINATE)
    + call(SET, 0, access([0], 0), *([ONE] * 4)) + call(ENTER, 0, ZERO, ZERO, ZERO)
    + call(ENTER, 0, ZERO, ZERO, ZERO) + call(GET, 0, access([36], 0), *([ZERO] * 4))
    + call(EXIT) + call(EXIT) + call(TERMINATE) + step() + call(RESET),
    "past_the_stop_time": initialised(stop=0.3) + step() * 2
    + call(STEP, 0, bytes([0]), bytes([5]), bytes([7]), ZERO)
    + call(STEP, 0, bytes([1]), ZERO, ONE, ZERO) + call(GET_STATE, 0, bytes([1, 0])) + call(RESET)
    + call(STEP, 0, bytes([1]), ZERO, POINT_ONE, bytes([2])),
    "logging_and_others": ours(0, 0) + initialised(1) + step(1)
    + b"".join(call(OTHER, s, bytes([w, 1])) for s in (0, 1) for w in range(16))
    + b"".join(call(OTHER_TYPES, 1, bytes([w, n])) for w in range(16) for n in (0, 1)),
    "refused_instantiations": ours(0, fail=1) + ours(1, fail=3) + ours(2, fail=2, flags=LOGGING | 16)
    + ours(0, token=1) + ours(0, token=2) + ours(0, name=1) + ours(0, name=2)
    + ours(0, flags=LOGGING | 2) + ours(0, flags=LOGGING | 4) + ours(0, flags=LOGGING | 8)
    + ours(0, which=6) + ours(0, which=7) + initialised(1) + call(GET_STATE, 1, bytes([0, 1])),
}


def main():
    write(SEEDS, "corpus-fmi3")


if __name__ == "__main__":
    main()
