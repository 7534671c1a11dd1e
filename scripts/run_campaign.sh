#!/usr/bin/env bash
# Builds the FMUs and runs a campaign on a local Dask cluster: the packaged
# example campaign 'default' unless a campaign file or --example is among the
# arguments. Arguments go to the campaign command (see --help); relative
# paths in them are taken from the directory the script is called from, and
# so is the default output directory campaign-output.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
(
    cd "$root"
    scripts/bootstrap.sh
    cmake --preset release >/dev/null
    cmake --build --preset release --target fmu package_data
)
exec "$root/build/venv/bin/quaystone" campaign "$@"
