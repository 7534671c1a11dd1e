#!/usr/bin/env python3
"""Put the release files into one folder: the FMUs, the wheel and their SHA256SUMS.

    make_dist.py --output DIST FILE [FILE ...]

A FILE that is a folder stands for the wheels in it (the wheelhouse, which
holds the one wheel under the name its platform tags give). Each file is copied byte for byte under its own name; SHA256SUMS lists every
one in sha256sum's format (hash, two spaces, name, one line each, sorted by
name), so `sha256sum -c SHA256SUMS` in the folder checks them. The FMUs and
the wheel are reproducible, so two builds of the same commit give the same
folder. Every
file is written beside its place and then renamed over it: a reader never
sees half a file.
"""

import argparse
import hashlib
import os
import sys

SUMS = "SHA256SUMS"


def write_in_place(path, data):
    temporary = path + ".part"
    with open(temporary, "wb") as f:
        f.write(data)
    os.replace(temporary, path)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--output", required=True)
    ap.add_argument("fmus", nargs="+", metavar="FILE")
    args = ap.parse_args()
    files = []
    for path in args.fmus:
        if os.path.isdir(path):
            files += sorted(os.path.join(path, n) for n in os.listdir(path) if n.endswith(".whl"))
        else:
            files.append(path)
    args.fmus = files
    names = [os.path.basename(f) for f in args.fmus]
    if len(set(names)) != len(names) or SUMS in names:
        sys.exit(f"make_dist.py: the release files need distinct names: {names}")
    os.makedirs(args.output, exist_ok=True)
    lines = []
    for name, path in sorted(zip(names, args.fmus)):
        with open(path, "rb") as f:
            data = f.read()
        write_in_place(os.path.join(args.output, name), data)
        lines.append(f"{hashlib.sha256(data).hexdigest()}  {name}\n")
    write_in_place(os.path.join(args.output, SUMS), "".join(lines).encode("ascii"))


if __name__ == "__main__":
    main()
