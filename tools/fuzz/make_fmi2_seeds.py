#!/usr/bin/env python3
"""Write the seed corpus of tools/fuzz/fmi2_fuzzer.cpp into tools/fuzz/corpus-fmi2/.

    make_fmi2_seeds.py [DIR]

Each seed is one path through the FMI 2.0 slave, in the input format at the
top of fmi2_fuzzer.cpp: op and slot bytes, then the operands."""

import struct

from fmu_seeds import ONE, POINT_ONE, ZERO, call, real_i16, state_seeds, write

INSTANTIATE, FREE, SETUP, ENTER, EXIT, TERMINATE, RESET, STEP = range(8)
GET, SET, OTHER_TYPES, GET_STATE, SET_STATE, FREE_STATE, SERIALIZE, OTHER = range(8, 16)


def ours(slot=0, logging=0):
    return call(INSTANTIATE, slot, bytes([1, 0, 0, 0, logging]))


def initialised(slot=0, stop=10.0):
    return (ours(slot) + call(SETUP, slot, ZERO, bytes([1]), real_i16(stop))
            + call(ENTER, slot) + call(SET, slot, bytes([2, 0]), struct.pack("<HH", 267, 272),
                                       real_i16(100), real_i16(0.5), ZERO) + call(EXIT, slot))


def step(slot=0):
    return call(STEP, slot, bytes([1]), ZERO, POINT_ONE)


SEEDS = {
    **state_seeds(initialised, step, GET_STATE),
    "run": initialised() + step() * 5 + call(GET, 0, bytes([3, 0]), struct.pack("<HHH", 264, 273, 300),
                                             ZERO, ZERO, ZERO, ZERO) + call(TERMINATE) + call(FREE),
    "wrong_states": ours() + step() + call(EXIT) + call(TERMINATE) + call(GET, 0, bytes([1, 0]), struct.pack("<H", 0), ZERO)
    + call(OTHER, 0, bytes([1, 0])) + call(SET, 0, bytes([1, 0]), struct.pack("<H", 100), ZERO)
    + call(ENTER) + call(ENTER) + call(SETUP, 0, ZERO, ZERO, ZERO),
    "past_the_stop_time": initialised(stop=0.3) + step() * 2 + call(STEP, 0, bytes([0]), bytes([5]), bytes([7]))
    + call(STEP, 0, bytes([1]), ZERO, ONE) + call(GET_STATE, 0, bytes([1, 0])) + call(RESET),
    "queries_and_logging": ours(0, 1) + initialised(1) + step(1)
    + b"".join(call(OTHER, 1, bytes([w, k])) for w in range(10) for k in (0, 2, 3, 4)),
    "refused_allocations": call(INSTANTIATE, 0, bytes([1, 0, 0, 1, 0])) + call(INSTANTIATE, 1, bytes([1, 0, 0, 3, 0]))
    + call(INSTANTIATE, 2, bytes([0, 1, 1, 2, 0])) + initialised(1) + call(GET_STATE, 1, bytes([0, 1])),
}


def main():
    write(SEEDS, "corpus-fmi2")


if __name__ == "__main__":
    main()
