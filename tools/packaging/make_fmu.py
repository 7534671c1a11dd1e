#!/usr/bin/env python3
"""Write an FMU archive whose bytes depend only on the files put into it.

    make_fmu.py --output Quaystone.fmu NAME=PATH [NAME=PATH ...] [--tree PREFIX=DIR ...]

Each NAME is the path inside the archive (forward slashes); each --tree adds
every file below DIR under PREFIX/, in sorted order (an FMU's sources/). Entries are written
in the order given, each preceded by the directory entries it needs; every
entry carries the same time stamp (1980-01-01 00:00, the earliest a zip can
hold), fixed Unix permissions and the same compression, so two builds of the
same sources give the same archive wherever they were built.
"""

import argparse
import os
import sys
import zipfile

TIMESTAMP = (1980, 1, 1, 0, 0, 0)
UNIX = 3
DIRECTORY_MODE = 0o040755
BINARY_MODE = 0o100755
FILE_MODE = 0o100644
MSDOS_DIRECTORY = 0x10


def entry_info(name, mode):
    info = zipfile.ZipInfo(name, date_time=TIMESTAMP)
    info.create_system = UNIX
    info.external_attr = mode << 16
    if name.endswith("/"):
        info.external_attr |= MSDOS_DIRECTORY
        info.compress_type = zipfile.ZIP_STORED
    else:
        info.compress_type = zipfile.ZIP_DEFLATED
    return info


def parse_entries(arguments):
    entries = []
    for argument in arguments:
        name, sep, path = argument.partition("=")
        if not sep or not name or not path or name.startswith("/") or "\\" in name:
            sys.exit(f"make_fmu.py: bad entry {argument!r}, expected NAME=PATH")
        entries.append((name, path))
    names = [n for n, _ in entries]
    if len(set(names)) != len(names):
        sys.exit("make_fmu.py: an archive name is given twice")
    return entries


def tree_entries(arguments):
    entries = []
    for argument in arguments:
        prefix, sep, folder = argument.partition("=")
        if not sep or not prefix or not os.path.isdir(folder):
            sys.exit(f"make_fmu.py: bad tree {argument!r}, expected PREFIX=DIR")
        found = []
        for root, dirs, files in os.walk(folder):
            dirs.sort()
            found += [os.path.join(root, name) for name in files]
        for path in sorted(found, key=lambda p: os.path.relpath(p, folder).replace(os.sep, "/")):
            name = os.path.relpath(path, folder).replace(os.sep, "/")
            entries.append(f"{prefix}/{name}={path}")
    return entries


def write_archive(output, entries):
    # Written beside the target and renamed, so a failed run leaves no
    # half-written archive that a later build would take as up to date.
    partial = output + ".partial"
    directories = set()
    with zipfile.ZipFile(partial, "w", compression=zipfile.ZIP_DEFLATED, compresslevel=9) as zf:
        for name, path in entries:
            parts = name.split("/")[:-1]
            for depth in range(1, len(parts) + 1):
                directory = "/".join(parts[:depth]) + "/"
                if directory not in directories:
                    directories.add(directory)
                    zf.writestr(entry_info(directory, DIRECTORY_MODE), b"")
            with open(path, "rb") as f:
                data = f.read()
            mode = BINARY_MODE if name.startswith("binaries/") else FILE_MODE
            zf.writestr(entry_info(name, mode), data, compresslevel=9)
    os.replace(partial, output)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--output", required=True)
    ap.add_argument("--tree", action="append", default=[], metavar="PREFIX=DIR")
    ap.add_argument("entries", nargs="+", metavar="NAME=PATH")
    args = ap.parse_args()
    write_archive(args.output, parse_entries(args.entries + tree_entries(args.tree)))


if __name__ == "__main__":
    main()
