#!/usr/bin/env python3
"""Writes the seed corpus of fmi1_fuzzer into tools/fuzz/corpus-fmi1/ and the
regression inputs into tools/fuzz/regressions/.

Each seed is one meaningful path through the slave, in the input format
documented at the top of tools/fuzz/fmi1_fuzzer.cpp; rerun this script whenever
that format changes. The output is the same on every run: the old files are
removed and the new ones written in a fixed order with fixed bytes.
"""
import pathlib
import struct
import sys

# ---- operands


def real(x):
    """A real operand: the constants of realConstants, or the raw bits."""
    constants = {
        "+0": 0, "-0": 1, "nan": 2, "nan-payload": 3, "+inf": 4, "-inf": 5,
        "subnormal": 6, "-subnormal": 7, "huge": 8, "-huge": 9, "max": 10, "2^47": 11,
        "-nan": 23,
    }
    if isinstance(x, str):
        return bytes([constants[x]])
    return bytes([19]) + struct.pack("<d", x)


def vr(v):
    """A value reference operand; "out:k" gives outOfRange[k]."""
    if isinstance(v, str):
        return struct.pack("<H", 0xF000 + int(v.split(":")[1]))
    return struct.pack("<H", v)


def access(vrs, null_vr=False, null_value=False, huge=None):
    flags = (1 if null_vr else 0) | (2 if null_value else 0)
    if huge is not None:
        return bytes([0xF0 + huge, flags])
    return bytes([len(vrs), flags]) + b"".join(vr(v) for v in vrs)


# ---- calls: op, slot, operands

NULL_LOGGER, NULL_ALLOCATE, NULL_FREE, NULL_STEP_FINISHED = 1, 2, 4, 8


def name(kind, text=b""):
    kinds = {"null": 0, "empty": 1, "slave": 2}
    if kind == "bytes":
        return bytes([3, len(text)]) + text
    return bytes([kinds[kind]])


def guid(kind, arg=None):
    if kind == "exact":
        return bytes([0])
    if kind == "prefix":
        return bytes([3, arg])
    if kind == "extended":
        return bytes([4, arg])
    if kind == "upper":
        return bytes([5])
    if kind == "altered":
        return bytes([6, arg[0], arg[1]])
    if kind == "null":
        return bytes([7])
    return bytes([8, len(arg)]) + arg


PIECES = ["file:///", "file://", "file:/", "file:", "C:", "z:", "/", "%",
          "%2F", "%2f", "%zz", "%20", "%5C", "res"]


def location(pieces):
    """None for null, [] for "", else up to 8 pieces: names of PIECES,
    ("hex", d) or ("byte", b)."""
    if pieces is None:
        return bytes([0])
    if not pieces:
        return bytes([1])
    assert 1 <= len(pieces) <= 8
    out = bytes([len(pieces) - 1 + 8])
    for p in pieces:
        if isinstance(p, tuple):
            out += bytes([14 if p[0] == "hex" else 15, p[1]])
        else:
            out += bytes([PIECES.index(p)])
    return out


def instantiate(slot, nm=None, gd=None, loc=("file:///", "C:", "/", "res"), callbacks=0,
                fail_at=0):
    return (bytes([0, slot]) + (nm or name("slave")) + (gd or guid("exact")) +
            location(list(loc) if loc is not None else None) + bytes([callbacks, fail_at]))


def free(slot):
    return bytes([1, slot])


def initialize(slot, t_start=0.0, stop_defined=0, t_stop=0.0):
    return bytes([2, slot]) + real(t_start) + bytes([stop_defined]) + real(t_stop)


def reset(slot):
    return bytes([3, slot])


def terminate(slot):
    return bytes([4, slot])


def do_step(slot, point, step, new_step=1):
    return bytes([5, slot]) + real(point) + real(step) + bytes([new_step])


def get(slot, kind, acc):
    return bytes([{"real": 6, "integer": 7, "boolean": 8, "string": 9}[kind], slot]) + acc


def set_reals(slot, vrs, values, **flags):
    return bytes([10, slot]) + access(vrs, **flags) + b"".join(real(x) for x in values)


def set_integers(slot, vrs, values, **flags):
    # selector 4: a raw 32-bit integer
    return (bytes([11, slot]) + access(vrs, **flags) +
            b"".join(bytes([4]) + struct.pack("<i", v) for v in values))


def set_booleans(slot, vrs, values, **flags):
    return bytes([12, slot]) + access(vrs, **flags) + bytes(values)


def set_strings(slot, acc):
    return bytes([13, slot]) + acc


def write_one(slot, region, index, value):
    regions = {"parameter": 0, "initial": 1, "input": 2, "matrix": 3}
    return bytes([14, slot, regions[region], index]) + real(value)


def other(slot, which, kind=0):
    return bytes([15, slot, which, kind])


INPUTS = [267, 268, 269, 270, 271, 272]
OUTPUTS = [264, 265, 266, 273, 274, 275]


def communication_steps(slot, start, step, count, inputs=(1e5, 0.0, 0.0, 10.0, 2.0, 0.2)):
    out = b""
    t = start
    for _ in range(count):
        out += set_reals(slot, INPUTS, inputs) + do_step(slot, t, step)
        out += get(slot, "real", access(OUTPUTS))
        t += step
    return out


# ---- the seeds


def seq(*calls):
    return b"".join(calls)


SEEDS = {
    "lifecycle": seq(
        instantiate(0), initialize(0, 0.0, 1, 10.0), communication_steps(0, 0.0, 0.1, 5),
        terminate(0), free(0)),
    "stop-time-hit": seq(
        instantiate(0), initialize(0, 0.0, 1, 0.3), do_step(0, 0.0, 0.5), do_step(0, 0.3, 0.1),
        do_step(0, 0.3, 0.0), free(0)),
    "nan-stop-time": seq(
        instantiate(0), initialize(0, 0.0, 1, "nan"), do_step(0, 0.0, 0.025),
        do_step(0, 0.03, 1.0)),
    "stop-time-undefined-byte": seq(
        instantiate(0), initialize(0, 0.0, 2, 0.3), do_step(0, 0.0, 0.5)),
    "reset-mid-run": seq(
        instantiate(0), initialize(0, 0.0, 1, 5.0), communication_steps(0, 0.0, 0.1, 3),
        reset(0), do_step(0, 0.0, 0.2), initialize(0, 1.0, 0, 0.0), do_step(0, 1.0, 0.1)),
    "parameters-then-reset": seq(
        instantiate(0), initialize(0), write_one(0, "parameter", 9, 0.0),
        write_one(0, "parameter", 0, 0.0), do_step(0, 0.0, 0.0), do_step(0, 0.0, 0.1),
        reset(0), do_step(0, 0.0, 0.1)),
    "matrix-write-fallback": seq(
        instantiate(0), initialize(0), write_one(0, "matrix", 1, 0.5), do_step(0, 0.0, 0.1),
        write_one(0, "matrix", 0, "-0"), do_step(0, 0.1, 0.1)),
    "non-finite-input": seq(
        instantiate(0), initialize(0), write_one(0, "input", 0, "+inf"), do_step(0, 0.0, 0.1),
        write_one(0, "input", 5, "nan-payload"), do_step(0, 0.1, 0.1)),
    "initial-values": seq(
        instantiate(0), write_one(0, "initial", 6, 1.5), write_one(0, "initial", 2, -2.0),
        initialize(0), do_step(0, 0.0, 1.0)),
    "odd-steps": seq(
        instantiate(0), initialize(0), do_step(0, 0.0, "nan"), do_step(0, 0.0, -0.1),
        do_step(0, 0.0, "-0"), do_step(0, 0.0, "subnormal"), do_step(0, "nan", 0.1),
        do_step(0, 5.0, -5.0), do_step(0, 0.0, "-inf")),
    "infinite-end": seq(
        instantiate(0), initialize(0), do_step(0, 0.0, "+inf"), initialize(0, 0.0, 1, 0.5),
        do_step(0, 0.0, "+inf"), do_step(0, "+inf", 0.0)),
    "clock-far-out": seq(
        instantiate(0), initialize(0, "2^47"), do_step(0, "2^47", 1.0),
        initialize(0, 2.0 ** 47 - 0.5), do_step(0, 2.0 ** 47 - 0.5, 1.0),
        initialize(0, "-huge"), do_step(0, 0.0, 0.1)),
    "refused-start": seq(
        instantiate(0), initialize(0, "nan"), initialize(0, "+inf", 1, 1.0),
        initialize(0, "-inf"), do_step(0, 0.0, 0.1)),
    "wrong-guids": seq(
        instantiate(0, gd=guid("prefix", 9)), instantiate(0, gd=guid("prefix", 0)),
        instantiate(0, gd=guid("extended", ord("x"))), instantiate(0, gd=guid("upper")),
        instantiate(0, gd=guid("altered", (5, ord("x")))), instantiate(0, gd=guid("null")),
        instantiate(0, gd=guid("bytes", b"{not-a-guid %s}"))),
    "bad-names": seq(
        instantiate(0, nm=name("null")), instantiate(0, nm=name("empty"), gd=guid("null")),
        instantiate(0, nm=name("bytes", b"\xff%n\x01 name"))),
    "null-callbacks": seq(
        instantiate(0, callbacks=NULL_LOGGER), instantiate(0, callbacks=NULL_ALLOCATE),
        instantiate(0, callbacks=NULL_FREE), instantiate(1, callbacks=NULL_STEP_FINISHED),
        initialize(1), do_step(1, 0.0, 0.1)),
    "allocation-failures": seq(
        instantiate(0, fail_at=1), instantiate(0, fail_at=2), instantiate(0, fail_at=3),
        instantiate(1, loc=None, fail_at=3), instantiate(2, fail_at=4)),
    "location-drive-letters": seq(
        instantiate(0, loc=["file:///", "C:", "/", "res", "/"]),
        instantiate(1, loc=["file:/", "C:", "/", "res"]), instantiate(2, loc=["C:", "/", "res"])),
    "location-paths": seq(
        instantiate(0, loc=["file:///", "res"]), instantiate(1, loc=["file://", "res", "/", "res"]),
        instantiate(2, loc=["file:/", "res"]), instantiate(0, loc=["file:///"]),
        instantiate(1, loc=["file://"]), instantiate(2, loc=["file:/"]),
        instantiate(0, loc=["file:"])),
    "location-escapes": seq(
        instantiate(0, loc=["C:", "/", "res", "%20", "%2F", "%2f", "%5C"]),
        instantiate(1, loc=["C:", "/", ("hex", 1), "%zz", "%"]),
        instantiate(2, loc=["res", "%", ("hex", 2)]),
        instantiate(0, loc=["%", ("hex", 0), ("hex", 0), "res"]),
        instantiate(1, loc=[("byte", 0xE9), "%"])),
    "location-null-empty": seq(instantiate(0, loc=None), instantiate(1, loc=[])),
    "out-of-range-vr": seq(
        instantiate(0), get(0, "real", access([0, 305, "out:0"])),
        get(0, "integer", access(["out:3"])), set_reals(0, [1, "out:1"], [5.0, 6.0]),
        set_booleans(0, ["out:2"], [1]), get(0, "boolean", access([305, "out:4"]))),
    "null-arrays": seq(
        instantiate(0), get(0, "real", access([1, 2], null_vr=True)),
        get(0, "real", access([1, 2], null_value=True)),
        get(0, "real", access([], null_vr=True, null_value=True)),
        set_reals(0, [], [], null_vr=True), get(0, "integer", access([], huge=0)),
        set_reals(0, [], [], huge=1), get(0, "boolean", access([], null_vr=True, huge=2))),
    "conversions": seq(
        instantiate(0),
        set_reals(0, [100, 101, 102, 103, 104, 105],
                  ["nan", "-0", 2.9, -2.9, 2147483648.0, -2147483649.0]),
        get(0, "integer", access([100, 101, 102, 103, 104, 105, 11, 9])),
        set_integers(0, [110, 111, 112], [-7, -2 ** 31, 2 ** 31 - 1]),
        set_booleans(0, [113, 114, 115], [2, 0, 1]),
        get(0, "boolean", access([113, 114, 115, 15, 12, 0])),
        get(0, "real", access([110, 113, 270, 270])), set_reals(0, [270, 270], [1.0, 2.0]),
        set_reals(0, [26], ["nan-payload"])),
    "strings": seq(
        instantiate(0), get(0, "string", access([0, 1])), set_strings(0, access([0])),
        get(0, "string", access([])), set_strings(0, access([], huge=0))),
    "unsupported": seq(instantiate(0), *(other(0, w, w % 3) for w in range(11))),
    "null-component": seq(
        reset(2), terminate(2), initialize(2), do_step(2, 0.0, 0.1), get(2, "real", access([0])),
        set_reals(2, [0], [1.0]), write_one(2, "input", 0, 1.0),
        *(other(2, w) for w in range(11)), free(2)),
    "three-slots": seq(
        instantiate(0), instantiate(1, nm=name("bytes", b"second")), instantiate(2),
        initialize(0, 0.0, 1, 1.0), initialize(1, 5.0), do_step(0, 0.0, 0.5),
        do_step(1, 5.0, 0.5), free(1), do_step(1, 5.5, 0.5), instantiate(1), reset(2),
        do_step(2, 0.0, 2.0), instantiate(0), do_step(0, 0.0, 0.1)),
    "step-after-terminate": seq(
        instantiate(0), initialize(0), do_step(0, 0.0, 1.0), terminate(0), do_step(0, 1.0, 0.1),
        terminate(0), reset(0), do_step(0, 0.0, 0.3)),
    "behind-the-clock": seq(
        instantiate(0), initialize(0, 3.0), do_step(0, 0.0, 1.0), do_step(0, 2.0, 1.5),
        do_step(0, 10.0, 0.5)),
    # 0.2 + 0.1 ends a rounding past the stop time 0.3: the step ends on it.
    "last-step-within-tolerance": seq(
        instantiate(0), initialize(0, 0.0, 1, 0.3), do_step(0, 0.0, 0.1), do_step(0, 0.1, 0.1),
        do_step(0, 0.2, 0.1), do_step(0, 0.3, 0.1), initialize(0, 19.9, 1, 20.0),
        do_step(0, 19.900000000000002, 0.1)),
}

# Inputs that once broke an invariant, replayed by the fuzz_replay test.
REGRESSIONS = {
    # The last sub-step's rounding puts the clock on 0, past an end of -1e-300
    # (and past a stop time of -1e-300): fine by one rounding error, no more.
    "clock-rounds-past-end": seq(
        instantiate(0), initialize(0, -0.005), do_step(0, -1e-300, "subnormal")),
    "clock-rounds-past-stop-time": seq(
        instantiate(0), initialize(0, -0.005, 1, -1e-300), do_step(0, -0.005, 1.0)),
    # An end 1e-300 past a subnormal stop time lies within 1e-9 of it: the step
    # ends on the stop time with fmiOK, the clock short of the end given.
    "end-within-tolerance-of-a-tiny-stop-time": seq(
        instantiate(0), initialize(0, 0.0, 1, "subnormal"), do_step(0, 0.0, 1e-300)),
}


def write_all(folder, inputs):
    folder.mkdir(exist_ok=True)
    for old in folder.iterdir():
        old.unlink()
    for index, (label, data) in enumerate(inputs.items(), start=1):
        (folder / f"{index:02d}-{label}").write_bytes(data)
    print(f"wrote {len(inputs)} inputs to {folder}")


def main():
    here = pathlib.Path(__file__).resolve().parent
    write_all(here / "corpus-fmi1", SEEDS)
    write_all(here / "regressions", REGRESSIONS)
    return 0


if __name__ == "__main__":
    sys.exit(main())
