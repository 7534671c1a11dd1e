#!/usr/bin/env bash
# The main job: build Quaystone.fmu and show the observer at work.
# Arguments go to the demo (see --help); relative paths in them are taken from
# the directory the script is called from, and so is the default output
# directory demo-output.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
(
    cd "$root"
    scripts/bootstrap.sh
    cmake --preset release >/dev/null
    cmake --build --preset release --target fmu
)
exec "$root/build/venv/bin/python" "$root/demo/run_demo.py" --fmu "$root/build/release/Quaystone.fmu" "$@"
