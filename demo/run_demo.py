#!/usr/bin/env python3
"""Entry point of the demo; scripts/run_demo.sh calls it with the venv's Python.
The same demo is `quaystone demo` once the package is installed."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))

from quaystone.demo.cli import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main())
