"""realSinCos against mpmath at test time (trig_check eval), and the committed
expected values and MPFR's results spot-checked against mpmath.

The random sample is new on every run; its seed is printed, and TRIG_SEED=N
repeats a run.
"""

import os
import random
import subprocess
import sys

import mpmath
import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import arguments  # noqa: E402
import oracle  # noqa: E402

CHECK = os.environ.get("TRIG_CHECK", "")
LONG_RUN = os.environ.get("TRIG_LONG_RUN", "")
PER_BAND = 2000


def run(command, xs):
    text = "".join(f"{x:016x}\n" for x in xs)
    out = subprocess.run(command, input=text, capture_output=True, text=True, check=True).stdout
    rows = [line.split() for line in out.splitlines()]
    assert len(rows) == len(xs)
    return rows


def mismatches(xs, rows):
    """The rows whose sin or cos bits differ from mpmath's, as readable lines."""
    bad = []
    for x, row in zip(xs, rows):
        want = oracle.sin_cos_bits(oracle.to_double(x))
        got = (int(row[1], 16), int(row[2], 16))
        if got != want:
            bad.append(f"x {x:016x}: got sin {got[0]:016x} cos {got[1]:016x}, "
                       f"mpmath {want[0]:016x} {want[1]:016x}")
    return bad


def near_quarter_pi(rng, count):
    xs = []
    with mpmath.workprec(3000):
        for _ in range(count):
            k = rng.getrandbits(rng.randint(1, 1020)) or 1
            sign, man, exp, _ = (k * mpmath.pi / 4)._mpf_
            b = oracle.nearest_bits(man, exp)
            if b < 0x7FF0000000000000:
                xs.extend(b + d for d in (-1, 0, 1))
    return xs


@pytest.fixture(scope="module")
def seed():
    value = int(os.environ.get("TRIG_SEED", random.SystemRandom().getrandbits(32)))
    print(f"\nlive sample seed {value} (TRIG_SEED={value} repeats it)")
    return value


def test_live_random_sample(seed):
    rng = random.Random(seed)
    xs = []
    for band in arguments.BANDS:
        xs += arguments.arguments(band, PER_BAND, rng.getrandbits(63))
    xs += near_quarter_pi(rng, 500)
    rows = run([CHECK, "eval"], xs)
    bad = mismatches(xs, rows)
    assert not bad, f"seed {seed}: {len(bad)} of {len(xs)} differ:\n" + "\n".join(bad[:20])
    assert {row[3] for row in rows} <= {"0", "1", "2", "3", "4", "5"}


def test_committed_vectors_agree_with_mpmath(seed):
    lines = []
    with open(os.path.join(HERE, "vectors.txt"), encoding="ascii") as f:
        lines = [line.split() for line in f if not line.startswith("#")]
    rng = random.Random(seed)
    sample = rng.sample(lines, 1500) + [l for l in lines if l[3] in ("special", "handover")]
    bad = []
    for x, s, c, tag in sample:
        want = oracle.sin_cos_bits(oracle.to_double(int(x, 16)))
        if want != (int(s, 16), int(c, 16)):
            bad.append(f"{tag} {x}: file {s} {c}, mpmath {want[0]:016x} {want[1]:016x}")
    assert not bad, "\n".join(bad[:20])


def test_committed_short_digests_agree_with_mpmath():
    checked = 0
    with open(os.path.join(HERE, "digests.txt"), encoding="ascii") as f:
        for line in f:
            if line.startswith("#"):
                continue
            band, count, seed_, digest = line.split()
            if int(count) > 5000:
                continue
            xs = arguments.arguments(band, int(count), int(seed_))
            pairs = [oracle.sin_cos_bits(oracle.to_double(x)) for x in xs]
            assert f"{arguments.digest(pairs):016x}" == digest, f"{band} seed {seed_}"
            checked += 1
    assert checked == len(arguments.BANDS)


@pytest.mark.skipif(not LONG_RUN, reason="built without MPFR")
def test_mpfr_agrees_with_mpmath(seed):
    rng = random.Random(seed + 1)
    xs = []
    for band in arguments.BANDS:
        xs += arguments.arguments(band, 300, rng.getrandbits(63))
    xs += near_quarter_pi(rng, 100)
    bad = mismatches(xs, run([LONG_RUN, "--print"], xs))
    assert not bad, "MPFR and mpmath differ:\n" + "\n".join(bad[:20])
