#!/usr/bin/env bash
# The whole test suite: the release build (library, FMU, FMPy and Windows tests)
# and the sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
cmake --workflow --preset release
cmake --workflow --preset sanitize
