"""What plain pytest needs to run the tests of this folder as CTest does.

CTest hands each test its paths through the environment; a plain
``pytest tests/fmu`` (or tests/trig, tests/release, tests/docs) reads the same
from the build tree instead: every ``tests/<folder>/pytest.env`` the build
wrote, in ``build/release`` or the build folder that QUAYSTONE_BUILD_DIR
names. What the environment already holds is kept, so under CTest nothing
changes.
"""

import os
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[1]
BUILD = Path(os.environ.get("QUAYSTONE_BUILD_DIR", SOURCE / "build" / "release"))

for env_file in sorted((BUILD / "tests").glob("*/pytest.env")):
    for line in env_file.read_text(encoding="utf-8").splitlines():
        name, _, value = line.partition("=")
        if name:
            os.environ.setdefault(name, value)
