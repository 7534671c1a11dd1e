#!/usr/bin/env python3
"""Write the expected values of the trig check from mpmath (tests/trig/oracle.py).

    make_vectors.py digests
        rewrite digests.txt: for every band of arguments.py a short and a long
        seeded set, with the digest of their correctly rounded sin and cos.
    make_vectors.py vectors --check PROGRAM --glibc PROGRAM [--mingw PROGRAM [--wine WINE]]
        rewrite vectors.txt: chosen arguments with their correctly rounded
        sin and cos. The programs: trig_check and trig_libm_collect of a
        release build (build/release/tests/trig/) and the mingw-w64 collector
        (build/release/trig-win64/trig_libm_collect.exe), run with wine
        (WINEPREFIX as for the trig tests: build/release/trig-win64/wine-prefix).

The vectors are
  special    zeros, subnormals, infinities, NaNs, the 2^-27 cut, the extremes;
  binade     2^e and the largest double below 2^(e+1), every exponent from -27;
  quarterpi  the doubles nearest k pi/4 and their neighbours, small and huge k;
  closest    per exponent the double found closest to a multiple of pi/2;
  glibc-sin, glibc-cos, mingw-sin, mingw-cos
             random arguments that glibc (this machine) or mingw-w64's libm
             (under wine) round wrongly, with the counts in the file's header;
  handover   arguments whose rounding the fast level cannot decide (nor the
             quick level, below 2^53);
  quick-handover
             arguments below 2^53 whose rounding the quick level cannot decide,
             all those found near a multiple of pi/2 (its branch there, up to
             50) and others up to 200;
  float-handover
             arguments whose rounding the float level cannot decide, up to 50
             near a multiple of pi/2 (its branch there), up to 50 from a
             turning heading and others up to 250;
  float-step the neighbours of the float level's boundaries: the doubles
             nearest to (n + 1/2) pi/256, where its table step changes, and to
             n pi/256, where the reduced angle vanishes, with a neighbour on
             each side, for n up to 512 (the headings) and for 200 random n up
             to 2^40.
"""

import argparse
import multiprocessing
import os
import platform
import random
import subprocess
import sys

import mpmath

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import arguments  # noqa: E402
import oracle  # noqa: E402

VECTORS = os.path.join(HERE, "vectors.txt")
DIGESTS = os.path.join(HERE, "digests.txt")
SHORT, LONG = 1000, 1000000
LIBM_ARGUMENTS = 200000     # random arguments per band for the libm collection
LIBM_KEEP = 250             # misrounded arguments kept per library and function
LIBM_BANDS = ["heading", "small", "to1e5", "to1e22", "huge"]


def expected(bits_list):
    """Correctly rounded (sin, cos) bits of each argument, on every core."""
    with multiprocessing.Pool() as pool:
        return pool.map(_expected_one, bits_list, chunksize=256)


def _expected_one(bits):
    return oracle.sin_cos_bits(oracle.to_double(bits))


def nearest_double(value):
    sign, man, exp, _ = value._mpf_
    return oracle.nearest_bits(man, exp) | (oracle.SIGN if sign else 0)


# ---- the chosen arguments -------------------------------------------------------

def special():
    xs = [0, oracle.SIGN, 1, oracle.SIGN | 1, 0x000FFFFFFFFFFFFF, 0x0010000000000000,
          0x3E3FFFFFFFFFFFFF, 0x3E40000000000000, 0x3E40000000000001, 0xBE40000000000000,
          0x3E4FFFFFFFFFFFFF, 0x3E50000000000000, 0x3FF0000000000000, 0xBFF0000000000000,
          0x7FEFFFFFFFFFFFFF, 0xFFEFFFFFFFFFFFFF, 0x7FE0000000000000,
          0x7FF0000000000000, 0xFFF0000000000000,                  # infinities
          0x7FF8000000000000, 0xFFF8000000000000, 0x7FF8000000000123,  # quiet NaNs
          0x7FF0000000000001, 0xFFF4000000000abc]                  # signalling NaNs
    return xs


def binade():
    xs = []
    for e in range(-27, 1024):
        sign = oracle.SIGN if e % 2 else 0
        xs.append(sign | ((e + 1023) << 52))
        xs.append(sign | ((e + 1023) << 52) | ((1 << 52) - 1))
    return xs


def quarter_pi(rng):
    xs = []
    with mpmath.workprec(3000):
        ks = list(range(1, 257)) + [rng.getrandbits(rng.randint(9, 1020)) | 1 for _ in range(200)]
        for i, k in enumerate(ks):
            b = nearest_double(k * mpmath.pi / 4)
            for d in ((-2, -1, 0, 1, 2) if i < 256 else (-1, 0, 1)):
                xs.append(b + d)
    return xs


def closest():
    """Per exponent 1..1023, the multiplier m in [2^52, 2^53) found with the
    smallest |m 2^(e-52) 2/pi - n|, among the semiconvergents and the first
    multiples of the convergents of frac(2^(e-52) 2/pi)."""
    precision = 1400
    with mpmath.workprec(precision + 200):
        scaled = int(mpmath.floor(2 / mpmath.pi * mpmath.mpf(2) ** precision))
    low, high = 1 << 52, 1 << 53
    xs = []
    for e in range(1, 1024):
        shift = e - 52
        if shift >= 0:
            num, den = (scaled << shift) % (1 << precision), 1 << precision
        else:
            num, den = scaled, 1 << (precision - shift)

        def distance(m):
            r = (m * num) % den
            return min(r, den - r)

        q0, q1 = 1, 0
        a, b = num, den
        candidates = set()
        while b and q1 < high:
            t = a // b
            a, b = b, a - t * b
            # semiconvergents s q1 + q0, 1 <= s <= t, that fall into [2^52, 2^53)
            first = max(1, -(-(low - q0) // q1)) if q1 else 1
            last = min(t, (high - 1 - q0) // q1) if q1 else 0
            candidates.update(s * q1 + q0 for s in range(first, min(last, first + 4) + 1))
            q0, q1 = q1, t * q1 + q0
            if 0 < q1 < low:
                k = -(-low // q1)
                candidates.update(j * q1 for j in range(k, k + 3) if j * q1 < high)
        best = min(candidates, key=distance)
        xs.append(((e + 1023) << 52) | (best - low))
    return xs


def run_lines(command, xs):
    text = "".join(f"{x:016x}\n" for x in xs)
    out = subprocess.run(command, input=text, capture_output=True, text=True, check=True).stdout
    rows = [line.split() for line in out.splitlines() if line.strip()]
    if len(rows) != len(xs):
        sys.exit(f"{command[0]} answered {len(rows)} of {len(xs)} arguments")
    return rows


def libm_misroundings(tag, name, command, check, rng, notes):
    """Arguments that the library's sin or cos rounds differently from mpmath.
    Candidates are those where the library and trig_check differ; mpmath then
    decides, and a case where mpmath sides with the library stops the script."""
    kept = {"sin": [], "cos": []}
    for band in LIBM_BANDS:
        xs = arguments.arguments(band, LIBM_ARGUMENTS, rng.getrandbits(63))
        theirs = run_lines(command, xs)
        ours = run_lines([check, "eval"], xs)
        candidates = [i for i in range(len(xs)) if theirs[i][1:3] != ours[i][1:3]]
        truth = expected([xs[i] for i in candidates])
        counts = {"sin": 0, "cos": 0}
        for i, (s, c) in zip(candidates, truth):
            for function, column, want in (("sin", 1, s), ("cos", 2, c)):
                got_libm, got_ours = int(theirs[i][column], 16), int(ours[i][column], 16)
                if got_ours != want:
                    sys.exit(f"trig_check disagrees with mpmath at {xs[i]:016x} ({function})")
                if got_libm != want:
                    counts[function] += 1
                    kept[function].append(xs[i])
        notes.append(f"# {name}: of {LIBM_ARGUMENTS} {band} arguments, sin misrounded "
                     f"{counts['sin']} ({100 * counts['sin'] / LIBM_ARGUMENTS:.3f} %), cos "
                     f"{counts['cos']} ({100 * counts['cos'] / LIBM_ARGUMENTS:.3f} %)")
    picked = []
    for function in ("sin", "cos"):
        chosen = rng.sample(kept[function], min(LIBM_KEEP, len(kept[function])))
        picked.append((f"{tag}-{function}", sorted(chosen)))
    return picked


def handovers(check, rng):
    out = subprocess.run([check, "handovers", "40000000", str(rng.getrandbits(63))],
                         capture_output=True, text=True, check=True).stdout
    xs = [int(line, 16) for line in out.split()]
    return sorted(rng.sample(xs, min(200, len(xs))))


def quick_handovers(check, rng):
    out = subprocess.run([check, "quick-handovers", "40000000", str(rng.getrandbits(63))],
                         capture_output=True, text=True, check=True).stdout
    xs = [int(line, 16) for line in out.split()]
    near, other = [], []
    with mpmath.workprec(3000):
        for x in xs:
            t = abs(mpmath.mpf(oracle.to_double(x))) * 2 / mpmath.pi
            (near if abs(t - mpmath.nint(t)) < mpmath.mpf(2) ** -8 else other).append(x)
    near = rng.sample(near, min(50, len(near)))
    return sorted(near + rng.sample(other, min(200 - len(near), len(other))))


def float_handovers(check, rng):
    out = subprocess.run([check, "float-handovers", "40000000", str(rng.getrandbits(63))],
                         capture_output=True, text=True, check=True).stdout
    xs = [int(line, 16) for line in out.split()]
    near, turning, other = [], [], []
    with mpmath.workprec(3000):
        for x in xs:
            d = oracle.to_double(x)
            t = abs(mpmath.mpf(d)) * 2 / mpmath.pi
            if abs(t - mpmath.nint(t)) < mpmath.mpf(2) ** -8:
                near.append(x)
            elif 0.5 <= d < 0.5 + 1e-4 * 65536:
                turning.append(x)
            else:
                other.append(x)
    near = rng.sample(near, min(50, len(near)))
    turning = rng.sample(turning, min(50, len(turning)))
    return sorted(near + turning + rng.sample(other, min(250 - len(near) - len(turning), len(other))))


def float_steps(rng):
    xs = set()
    with mpmath.workprec(3000):
        ns = list(range(1, 513)) + [rng.getrandbits(rng.randint(10, 40)) for _ in range(200)]
        for n in ns:
            for angle in ((n + mpmath.mpf(1) / 2) * mpmath.pi / 256, n * mpmath.pi / 256):
                b = nearest_double(angle)
                if b < 0x4340000000000000:  # below 2^53, the float level's
                    xs.update(b + d for d in (-1, 0, 1))
    return sorted(xs)


def write_vectors(args):
    rng = random.Random(15)
    notes = []
    groups = [("special", special()), ("binade", binade()), ("quarterpi", quarter_pi(rng)),
              ("closest", closest())]
    glibc = f"glibc {platform.libc_ver()[1] or '(unknown version)'} on {platform.machine()}"
    groups += libm_misroundings("glibc", glibc, [args.glibc], args.check, rng, notes)
    if args.mingw:
        groups += libm_misroundings("mingw", "mingw-w64 libm under wine", [args.wine, args.mingw],
                                    args.check, rng, notes)
    groups.append(("handover", handovers(args.check, rng)))
    groups.append(("quick-handover", quick_handovers(args.check, rng)))
    groups.append(("float-handover", float_handovers(args.check, rng)))
    groups.append(("float-step", float_steps(rng)))
    rows = []
    for tag, xs in groups:
        results = expected(xs)
        rows.extend((x, s, c, tag) for x, (s, c) in zip(xs, results))
    with open(VECTORS, "w", encoding="ascii") as f:
        f.write("# Written by tests/trig/make_vectors.py from mpmath: argument, correctly rounded\n")
        f.write("# sin and cos (64-bit patterns in hexadecimal), and the vector's group.\n")
        for note in notes:
            f.write(note + "\n")
        for x, s, c, tag in rows:
            f.write(f"{x:016x} {s:016x} {c:016x} {tag}\n")
    print(f"{len(rows)} vectors written to {VECTORS}")
    for note in notes:
        print(note[2:])


def write_digests():
    lines = ["# Written by tests/trig/make_vectors.py from mpmath: band, number of arguments,",
             "# seed, FNV-1a digest of their correctly rounded sin and cos (arguments.py)."]
    for index, band in enumerate(arguments.BANDS):
        for count, seed in ((SHORT, 1000 + index), (LONG, 2000 + index)):
            xs = arguments.arguments(band, count, seed)
            lines.append(f"{band} {count} {seed} {arguments.digest(expected(xs)):016x}")
            print(lines[-1], flush=True)
    with open(DIGESTS, "w", encoding="ascii") as f:
        f.write("\n".join(lines) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = parser.add_subparsers(dest="what", required=True)
    sub.add_parser("digests")
    v = sub.add_parser("vectors")
    v.add_argument("--check", required=True, help="trig_check of a release build")
    v.add_argument("--glibc", required=True, help="the native trig_libm_collect")
    v.add_argument("--mingw", help="the mingw-w64 trig_libm_collect.exe")
    v.add_argument("--wine", default="wine", help="wine, for the mingw collector")
    args = parser.parse_args()
    if args.what == "digests":
        write_digests()
    else:
        write_vectors(args)


if __name__ == "__main__":
    main()
