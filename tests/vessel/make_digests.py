#!/usr/bin/env python3
"""Writes tests/vessel/digests.txt from the Python reference, or checks it.

    make_digests.py [--check] DIGESTS

The digests are what vessel_check compares the library with on every
platform: each run of cases.RUNS (all 64 reals after initialisation and after
every step) and the logarithm, the exponential, the normal numbers and the
headings' sine and cosine on fixed argument sets. The reference depends on
no platform, so neither do they. Rewrite the file after a deliberate change
of the model, then commit it.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vessel_reference as ref  # noqa: E402
from cases import RUNS  # noqa: E402

FUNCTION_COUNT = 100000
HEADER = """\
# The vessel's bits, written by tests/vessel/make_digests.py from the Python
# reference; vessel_check compares the library with them on every platform.
#   function NAME COUNT DIGEST
#   run NAME SEED FEEDBACK STEPS DIGEST [VR=BITS ...]   (the parameters that differ)
"""


def lines():
    out = [HEADER.rstrip("\n")]
    for name in ("log", "exp", "normal", "sincos"):
        out.append(f"function {name} {FUNCTION_COUNT} {ref.function_digest(name, FUNCTION_COUNT):016X}")
    for name, (p, seed, feedback, steps) in RUNS.items():
        overrides = " ".join(f"{j}={ref.to_bits(x):016X}" for j, x in enumerate(p)
                             if ref.to_bits(x) != ref.to_bits(ref.DEFAULTS[j]))
        digest = ref.run_digest(p, seed, feedback, steps)
        line = f"run {name.replace(' ', '-')} {seed} {int(feedback)} {steps} {digest:016X}"
        out.append(line + (" " + overrides if overrides else ""))
    return "\n".join(out) + "\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--check", action="store_true")
    ap.add_argument("digests")
    args = ap.parse_args()
    text = lines()
    if args.check:
        with open(args.digests, encoding="utf-8") as f:
            if f.read() != text:
                sys.exit(f"{args.digests} is not what the reference gives: rewrite it with "
                         "`cmake --build build/release --target vessel_digests` and commit it")
        print(f"{args.digests} is what the reference gives")
        return
    with open(args.digests, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


if __name__ == "__main__":
    main()
