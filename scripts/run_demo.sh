#!/usr/bin/env bash
# The main job: build Quaystone.fmu and show the observer at work.
# Arguments go to the demo (see --help).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
cmake --preset release >/dev/null
cmake --build --preset release
