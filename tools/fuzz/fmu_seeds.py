"""What the seed writers of the FMI 2.0 and FMI 3.0 fuzz targets share
(tools/fuzz/make_fmi2_seeds.py, tools/fuzz/make_fmi3_seeds.py): the reals and calls of
their input format, the seeds of the FMU-state calls both targets play alike
(fuzzing::runStateCall in tools/fuzz/instance_slots.h), and writing the seeds."""

import os
import struct
import sys

# realConstants 0.0, 1.0 and 0.1 of fuzzing::readReal.
ZERO, ONE, POINT_ONE = bytes([0]), bytes([6]), bytes([5])


def real_i16(x):
    return bytes([10]) + struct.pack("<h", int(round(x * 100)))


def call(op, slot=0, *operands):
    return bytes([op, slot]) + b"".join(operands)


FREE_INSTANCE = 1  # the same op in both formats


def state_seeds(initialised, step, get_state):
    """The FMU states taken, restored, freed, serialised and spoiled, on slot
    0; freed handles and those of another instance played again; the four
    FMU-state calls are the ops from get_state on."""
    set_state, free_state, serialize = get_state + 1, get_state + 2, get_state + 3
    new, given = bytes([0]), bytes([2])  # how: null for a new state, or the slot's handle
    return {
        "stale_and_foreign_states": initialised(0) + initialised(1)
        + call(get_state, 0, bytes([0]), new) + call(free_state, 0, bytes([0]))
        + call(get_state, 0, bytes([1]), new) + step()
        + call(set_state, 0, bytes([0])) + call(get_state, 0, bytes([0]), given)
        + call(free_state, 0, bytes([0])) + call(set_state, 1, bytes([1]))
        + call(free_state, 1, bytes([1])) + call(get_state, 1, bytes([1]), given)
        + call(serialize, 1, bytes([1, 2, 0]), struct.pack("<H", 0xFFFF), ZERO)
        + call(serialize, 0, bytes([1, 2, 0]), struct.pack("<H", 0xFFFF), ZERO)
        + call(set_state, 0, bytes([2])) + call(free_state, 0, bytes([2]))
        + call(FREE_INSTANCE, 0) + call(set_state, 1, bytes([1])) + call(set_state, 1, bytes([4]))
        + call(serialize, 1, bytes([1, 3, 0]), struct.pack("<H", 0xFFFF), ZERO),
        "state_round_trip": initialised() + step() * 2 + call(get_state, 0, bytes([0, 0])) + step() * 3
        + call(set_state, 0, bytes([0])) + step()
        + call(serialize, 0, bytes([0, 1, 0]), struct.pack("<H", 0xFFFF), ZERO)
        + call(set_state, 0, bytes([1])) + call(free_state, 0, bytes([0])),
        "spoiled_blob": initialised() + call(get_state, 0, bytes([0, 0]))
        + call(serialize, 0, bytes([0, 1, 0]), struct.pack("<H", 300), ZERO)
        + call(serialize, 0, bytes([0, 2, 3]), struct.pack("<H", 0xFFFF), ZERO)
        + call(serialize, 0, bytes([0, 3, 0]), struct.pack("<H", 0xFFFF), bytes([1])),
    }


def write(seeds, corpus):
    """Each seed into a file of its name: in the folder the command line
    names, or in tools/fuzz/<corpus>."""
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                              corpus)
    os.makedirs(out, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
