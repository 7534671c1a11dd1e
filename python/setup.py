"""The package's version is the project's: the one in CMakeLists.txt's
project(Quaystone VERSION x.y.z), read when the package is built or installed."""

import re
from pathlib import Path

from setuptools import setup


def project_version():
    cmake = Path(__file__).resolve().parent.parent / "CMakeLists.txt"
    match = re.search(r"project\(\s*Quaystone\s+VERSION\s+(\d+(?:\.\d+)*)", cmake.read_text())
    if match is None:
        raise SystemExit(f"{cmake}: no project(Quaystone VERSION x.y.z)")
    return match.group(1)


setup(version=project_version())
