#!/usr/bin/env bash
# The whole test suite: the release build (library, FMU, FMPy, Windows and
# valgrind tests), the address/undefined-behaviour sanitizer build, the
# ThreadSanitizer build and a bounded fuzz run of the FMI interface.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
cmake --workflow --preset release
cmake --workflow --preset sanitize
cmake --workflow --preset tsan
cmake --workflow --preset fuzz
