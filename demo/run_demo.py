#!/usr/bin/env python3
"""Entry point of the demo; scripts/run_demo.sh calls it with the venv's Python."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from quaystone_demo.cli import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main())
