#!/usr/bin/env bash
# The main job: build the FMUs and show the observer at work.
# Arguments go to the demo (see --help); relative paths in them are taken from
# the directory the script is called from, and so is the default output
# directory demo-output.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
(
    cd "$root"
    scripts/bootstrap.sh
    cmake --preset release >/dev/null
    cmake --build --preset release --target fmu package_data
)
exec "$root/build/venv/bin/quaystone" demo --fmu "$root/build/release/Quaystone.fmu" "$@"
