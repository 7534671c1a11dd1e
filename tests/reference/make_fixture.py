#!/usr/bin/env python3
"""Write the observer's regression fixture from the Python reference.

    python3 tests/reference/make_fixture.py            # rewrite the archive
    python3 tests/reference/make_fixture.py --check    # compare, write nothing
    cmake --build <build dir> --target observer_fixture  # the first, from a build

The fixture is tests/reference/observer_fixture.tar.xz, holding one text file
per scenario (the format is described at the top of
tests/observer/fixture_runner.h). Each scenario is played on the Python
reference (observer_reference.py) exactly as a master plays it on the
library, and after initialisation, after a reset and after every
communication step all 306 reals are stored as 16-hex-digit bit patterns.

The archive is made reproducibly (fixed member order, times, owners and
modes), so re-running the script on the same platform gives the same bytes.
--check regenerates the scenarios in memory and compares them with the
committed archive; the test suite runs it, so the fixture cannot drift from
the reference without a failing test. Nothing in the scenarios or the
reference depends on the platform: the moving scenario's inputs take their
sines correctly rounded (mpmath) as the reference's rotation does, the
far-heading scenario draws its inputs from Python's seeded Mersenne Twister
with basic arithmetic only, and the zero-heading scenario uses no
transcendental value at all. Run it with build/venv's Python, which has
mpmath.
"""

import argparse
import io
import os
import random
import struct
import sys
import tarfile

sys.dont_write_bytecode = True  # the check runs from the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import observer_reference as ref  # noqa: E402

ARCHIVE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "observer_fixture.tar.xz")
HEADER = "# Quaystone observer regression fixture, written by tests/reference/make_fixture.py"


def bits(x):
    return "%016X" % struct.unpack("<Q", struct.pack("<d", x))[0]


class Recorder:
    """Plays a scenario on the reference and writes it down line by line."""

    def __init__(self, name, text):
        self.slave = ref.Slave()
        self.lines = [HEADER, "# " + text, "scenario " + name]

    def set(self, vr, value):
        self.slave.set_real(vr, value)
        self.lines.append("set %d %s" % (vr, bits(value)))

    def set_vector(self, name, values):
        first = ref.QUANTITIES[name][0]
        for k, value in enumerate(values):
            self.set(first + k, value)

    def snapshot(self):
        self.lines.append("reals " + " ".join(bits(x) for x in self.slave.reals))

    def initialize(self, t_start, stop_time_defined, t_stop):
        status = self.slave.initialize(t_start, stop_time_defined, t_stop)
        self.lines.append("initialize %s %d %s %d" % (
            bits(t_start), 1 if stop_time_defined else 0, bits(t_stop), status))
        self.snapshot()

    def reset(self):
        status = self.slave.reset()
        self.lines.append("reset %d" % status)
        self.snapshot()

    def step(self, t, h):
        status = self.slave.do_step(t, h)
        self.lines.append("step %s %s %d" % (bits(t), bits(h), status))
        self.snapshot()
        return status

    def text(self):
        self.lines.append("end")
        return "\n".join(self.lines) + "\n"


def varied_step_size(n):
    """Mostly 0.1 s, with runs of 0.025 s and an occasional 0.3 s."""
    if n % 23 == 11:
        return 0.3
    if n % 13 in (3, 4):
        return 0.025
    return 0.1


def sine(x):
    return ref.sin_cos(x)[0]


def moving_scenario():
    rec = Recorder("moving", "non-default parameters, non-zero initial wave state and velocity, "
                   "a ship moving north-east with wave motion and varying thrust, "
                   "varying step sizes, a reset with re-initialisation in the middle")
    rec.set_vector("waveFrequency", [0.55, 0.6, 0.45])
    rec.set_vector("waveDamping", [0.05, 0.08, 0.12])
    rec.set_vector("initialPose", [3.0, -4.0, 0.3])
    rec.set(9, 2.0e6)             # mass
    rec.set(10, 1.3)              # massFactor
    rec.set(11, 2.1e9)            # yawInertia
    rec.set_vector("biasTimeConstant", [800.0, 900.0, 1200.0])
    rec.set_vector("notchDamping", [0.9, 1.0, 0.95])
    rec.set_vector("cutoffFrequency", [1.2, 1.3, 1.1])
    rec.set_vector("biasGain", [1.5, 2.5, 400.0])
    rec.set_vector("velocityGain", [90.0, 110.0, 7000.0])
    rec.set_vector("waveStateInitial", [0.1, -0.05, 0.02, 0.3, -0.2, 0.01])
    rec.set_vector("velocityInitial", [0.5, -0.2, 0.01])
    rec.set_vector("biasInitial", [7.0, 8.0, 9.0])  # overwritten at initialisation
    rec.initialize(0.0, True, 1000.0)

    t = 0.0
    for n in range(320):
        if n == 120:
            # A parameter written while running acts only at the next reset.
            rec.set_vector("velocityGain", [120.0, 80.0, 9000.0])
        if n == 160:
            rec.set_vector("waveStateInitial", [-0.1, 0.05, 0.0, -0.25, 0.15, -0.02])
            rec.set_vector("velocityInitial", [0.2, 0.1, -0.005])
            rec.set(8, 0.35)  # initial heading
            rec.reset()
            rec.initialize(t, True, 1000.0)
        rec.set_vector("controlForce", [
            2.0e5 + 5.0e4 * sine(0.05 * t),
            -3.0e4 + 1.0e4 * sine(0.11 * t + 0.5),
            1.0e6 * sine(0.02 * t)])
        rec.set_vector("measuredPosition", [
            0.4 * t + 0.3 * sine(0.7 * t),
            0.1 * t + 0.2 * sine(0.5 * t + 1.0),
            0.3 + 0.05 * sine(0.1 * t) + 0.01 * sine(0.9 * t)])
        h = varied_step_size(n)
        if rec.step(t, h) != ref.OK:
            sys.exit("moving scenario: step %d failed" % n)
        t = t + h
    return rec.text()


def zero_heading_scenario():
    rec = Recorder("zeroHeading", "measured heading 0 throughout: sine and cosine of 0 are exact "
                   "everywhere, so these bits hold on every platform")
    rec.set_vector("waveFrequency", [0.35, 0.55, 0.4])
    rec.set_vector("notchDamping", [1.1, 0.9, 1.0])
    rec.set_vector("cutoffFrequency", [3.0, 1.2, 3.0])
    rec.set(10, 1.5)  # massFactor
    rec.set_vector("waveStateInitial", [0.05, 0.1, -0.02, -0.1, 0.2, 0.03])
    rec.set_vector("velocityInitial", [0.8, -0.3, 0.002])
    rec.initialize(0.0, False, 0.0)

    t = 0.0
    for n in range(120):
        if n == 70:
            rec.set_vector("velocityInitial", [-0.4, 0.25, 0.0])
            rec.reset()
            rec.initialize(t, False, 0.0)
        # Piecewise-linear track and thrust: no transcendental function anywhere.
        phase = n % 40
        ramp = phase / 20.0 if phase < 20 else (40 - phase) / 20.0
        rec.set_vector("controlForce", [1.5e5 * ramp - 5.0e4, 2.0e4 - 4.0e4 * ramp, 0.0])
        rec.set_vector("measuredPosition", [0.6 * t + 0.5 * ramp, -0.2 * t + 0.3 * ramp, 0.0])
        h = 0.025 if n % 9 == 4 else 0.1
        if rec.step(t, h) != ref.OK:
            sys.exit("zero-heading scenario: step %d failed" % n)
        t = t + h
    return rec.text()


# Runs of the far-heading scenario: the heading a run starts from (also its
# initial heading estimate), the range of its turn rate in rad/s and its
# number of communication steps. The turning runs pass many multiples of pi/2;
# where the spacing of the doubles is too coarse for a turn, the heading holds.
FAR_RUNS = [
    (0.2, (0.3, 0.9), 220),
    (-4.0, (-0.9, -0.3), 180),
    (150.0, (0.2, 0.8), 60),
    (-420.0, (-0.8, -0.2), 60),
    (-98765.4321, (-0.5, 0.5), 40),
    (6.0e8, (-0.2, 0.2), 30),
    (9007199254740994.0, (0.0, 0.0), 15),  # 2^53 + 2
    (1.0e22, (0.0, 0.0), 15),
    (-1.5e300, (0.0, 0.0), 15),
]


def far_step_size(p):
    """0.1 s mostly, with 0.025 s, 0.3 s and whole seconds among them."""
    if p < 0.6:
        return 0.1
    if p < 0.7:
        return 0.025
    return 0.3 if p < 0.85 else 1.0


def far_heading_scenario():
    rec = Recorder("farHeading", "seeded random run with headings far from zero: turns of "
                   "many revolutions both ways, out to -428 rad, then near -98765 and 6e8 rad "
                   "and held at 2^53 + 2, 1e22 and -1.5e300, each run started afresh by a "
                   "reset; random thrust, track and step sizes")
    rng = random.Random(2026)

    def uniform(low, high):
        return low + (high - low) * rng.random()

    rec.set_vector("waveFrequency", [0.5, 0.42, 0.6])
    rec.set_vector("waveDamping", [0.07, 0.1, 0.09])
    rec.set(9, 2.6e6)             # mass
    rec.set(11, 2.5e9)            # yawInertia
    rec.set_vector("velocityGain", [95.0, 105.0, 7500.0])
    t = 0.0
    north, east = 0.0, 0.0
    for k, (start, (low, high), steps) in enumerate(FAR_RUNS):
        rec.set(8, start)  # initial heading estimate
        rec.set_vector("waveStateInitial", [uniform(-0.1, 0.1) for _ in range(6)])
        rec.set_vector("velocityInitial", [uniform(-0.5, 0.5), uniform(-0.3, 0.3), 0.0])
        if k == 0:
            rec.initialize(0.0, True, 10000.0)
        else:
            rec.reset()
            rec.initialize(t, True, 10000.0)
        heading = start
        for n in range(steps):
            h = far_step_size(rng.random())
            heading = heading + uniform(low, high) * h
            north = north + uniform(-0.5, 1.5) * h
            east = east + uniform(-1.0, 1.0) * h
            rec.set_vector("controlForce", [uniform(-3.0e5, 3.0e5), uniform(-2.0e5, 2.0e5),
                                            uniform(-2.0e6, 2.0e6)])
            rec.set_vector("measuredPosition", [north, east, heading])
            if rec.step(t, h) != ref.OK:
                sys.exit("far-heading scenario: step %d of run %d failed" % (n, k))
            t = t + h
    return rec.text()


SCENARIOS = [("moving.txt", moving_scenario), ("zero_heading.txt", zero_heading_scenario),
             ("far_heading.txt", far_heading_scenario)]


def generate():
    return [(name, make().encode("ascii")) for name, make in SCENARIOS]


def write_archive(path, files):
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w:xz", format=tarfile.USTAR_FORMAT, preset=9) as tar:
        for name, data in files:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mtime = 0
            info.mode = 0o644
            info.uid = info.gid = 0
            info.uname = info.gname = ""
            tar.addfile(info, io.BytesIO(data))
    with open(path, "wb") as f:
        f.write(buffer.getvalue())


def read_archive(path):
    with tarfile.open(path, mode="r:xz") as tar:
        return {m.name: tar.extractfile(m).read() for m in tar.getmembers()}


def first_difference(expected, actual):
    a = expected.decode("ascii").splitlines()
    b = actual.decode("ascii").splitlines()
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            xs, ys = x.split(), y.split()
            for k, (p, q) in enumerate(zip(xs, ys)):
                if p != q:
                    what = ("value reference %d" % (k - 1)) if xs[0] == "reals" else ("token %d" % k)
                    return "line %d (%s), %s: committed %s, reference %s" % (i + 1, xs[0], what, p, q)
            return "line %d differs in length" % (i + 1)
    return "files differ in length: %d and %d lines" % (len(a), len(b))


def check(path):
    committed = read_archive(path)
    failures = []
    for name, data in generate():
        if name not in committed:
            failures.append("%s: missing from %s" % (name, path))
        elif committed[name] != data:
            failures.append("%s: %s" % (name, first_difference(committed[name], data)))
    extra = set(committed) - {name for name, _ in SCENARIOS}
    failures += ["%s: not a scenario of the reference" % name for name in sorted(extra)]
    for f in failures:
        print("fixture drift:", f)
    if not failures:
        print("fixture matches the reference: %s" % ", ".join(sorted(committed)))
    return 1 if failures else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--check", action="store_true", help="compare with the archive, write nothing")
    ap.add_argument("--archive", default=ARCHIVE)
    args = ap.parse_args()
    if args.check:
        return check(args.archive)
    files = generate()
    write_archive(args.archive, files)
    print("wrote %s: %s" % (args.archive, ", ".join("%s (%d bytes)" % (n, len(d)) for n, d in files)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
