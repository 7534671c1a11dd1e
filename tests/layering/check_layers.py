#!/usr/bin/env python3
"""Checks the direction of the library's rooms in the source tree.

    check_layers.py LIBRARY_DIR

LIBRARY_DIR is the library's folder (src/ of the tree), from which includes
are written. The rooms, from the bottom up; a file may include headers of its
own room and of the rooms below it, never of a room above it or beside it (the
FMI version adapters share the top level and see nothing of each other):

    trig, matrix <- basis <- fast <- instance <- observer <- runtime <- slave <- fmi/common <- fmi/fmi1, fmi/fmi2, fmi/fmi3

A room is a folder of LIBRARY_DIR, or of its fmi/ folder.

The generated model table (model_table.h) may be included anywhere in them.
Beside them stands the vessel simulation, on trig alone: vessel/ may include
its own headers, trig's and its generated table (vessel_table.h), nothing
else. Its FMI 2.0 adapter fmi/vessel2/ is the one room that includes it: it
may include its own headers, vessel/'s, trig's and the vessel's table, and of
the observer's side only what names no model: the export macro, the call
table idiom, the clock rule and the log categories of fmi/common, and the
FMI 2.0 declarations and table of calls of fmi/fmi2. Below the adapters no
code names an FMI type or function (fmiReal, fmi2Status, ...); comments and
strings may.
Prints every violation and exits with 1 if there is one.
"""

import os
import re
import sys

LEVELS = [["trig", "matrix"], ["basis"], ["fast"], ["instance"], ["observer"], ["runtime"], ["slave"],
          ["fmi/common"],
          ["fmi/fmi1", "fmi/fmi2", "fmi/fmi3"]]
LEVEL = {room: n for n, rooms in enumerate(LEVELS) for room in rooms}
ADAPTER_LEVEL = len(LEVELS) - 1
# Rooms beside the levels: the rooms each may include, its generated header,
# the single headers of other rooms it may include, and whether it is an FMI
# adapter (which may name FMI types).
SIDE_ROOMS = {
    "vessel": ({"trig"}, "vessel_table.h", set(), False),
    "fmi/vessel2": ({"vessel", "trig"}, "vessel_table.h",
                    {"fmi/common/export.h", "fmi/common/call_rules.h", "fmi/common/clock.h",
                     "fmi/common/log_categories.h", "fmi/fmi2/fmi2_types.h",
                     "fmi/fmi2/calls.h"}, True),
}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
FMI_NAME = re.compile(r"\bfmi[0-9]?[A-Z]\w*")
COMMENT_OR_STRING = re.compile(
    r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.DOTALL)


def room_of(path):
    """The room of a path below the library folder: its first folder, two
    for the FMI versions' rooms under fmi/."""
    parts = path.split("/")
    if parts[0] == "fmi" and len(parts) > 2:
        return "/".join(parts[:2])
    return parts[0]


def sources(root, room):
    folder = os.path.join(root, room)
    for name in sorted(os.listdir(folder)):
        if name.endswith((".h", ".cpp")):
            yield os.path.join(folder, name)


def include_problem(included, room):
    """What is wrong with the include, or None."""
    side = SIDE_ROOMS.get(room)
    if "/" not in included:
        allowed = side[1] if side else "model_table.h"
        return None if included == allowed else f'includes "{included}" without its room'
    other = room_of(included)
    if other not in LEVEL and other not in SIDE_ROOMS:
        return f'includes "{included}", which is in no room'
    if other == room:
        return None
    if side:
        if other in side[0] or included in side[2]:
            return None
        return f'includes "{included}" of the room {other}, beside {room}'
    if other in SIDE_ROOMS:
        return f'includes "{included}" of the room {other}, beside {room}'
    if LEVEL[other] >= LEVEL[room]:
        where = "above" if LEVEL[other] > LEVEL[room] else "beside"
        return f'includes "{included}" of the room {other}, {where} {room}'
    return None


def problems_of(path, room):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    for included in INCLUDE.findall(text):
        problem = include_problem(included, room)
        if problem:
            yield problem
    side = SIDE_ROOMS.get(room)
    adapter = side[3] if side else LEVEL[room] == ADAPTER_LEVEL
    if not adapter:
        code = COMMENT_OR_STRING.sub(" ", text)
        for name in sorted(set(FMI_NAME.findall(code))):
            yield f"names {name}: FMI types and functions belong to the adapters"


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = sys.argv[1]
    found = []
    for room in [*LEVEL, *SIDE_ROOMS]:
        if not os.path.isdir(os.path.join(root, room)):
            continue
        for path in sources(root, room):
            for problem in problems_of(path, room):
                found.append(f"{os.path.relpath(path, root)}: {problem}")
    for line in found:
        print(line)
    if found:
        sys.exit(1)
    print("every include points down; no FMI name below the adapters")


if __name__ == "__main__":
    main()
