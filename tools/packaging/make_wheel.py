#!/usr/bin/env python3
"""Build the quaystone wheel with the FMUs inside, from a copy of the package.

    make_wheel.py --package python --work DIR --output DIR FMU [FMU ...]

The package folder (python/) is copied into DIR/package with its VERSION link
resolved, the FMUs are put into its quaystone/fmus/ and the example
campaigns stay where they are; then `python -m build` makes the source
archive from that copy and the wheel from the source archive alone, so the
wheel is what a build without the rest of the tree gives. The time stamps
inside come from SOURCE_DATE_EPOCH (1980-01-01) and the permissions are
fixed, and the compiled step loop holds no path of the build (setup.py),
so two builds of the same commit give the same wheel. Its name carries the
tags the build gave it (the platform the loop was compiled for); it is
written beside its place in the output folder and renamed over it, and any
other quaystone wheel there is removed, so the folder holds the one wheel.
"""

import argparse
import os
import shutil
import subprocess
import sys
from pathlib import Path

EPOCH = "315532800"          # 1980-01-01 00:00 UTC, the earliest a zip can hold
SKIPPED = ("__pycache__", "*.egg-info", "build", "dist", "fmus", "*.so", "*.pyd")


def stage(package: Path, target: Path, fmus: list[Path]) -> None:
    shutil.rmtree(target, ignore_errors=True)
    shutil.copytree(package, target, symlinks=False, ignore=shutil.ignore_patterns(*SKIPPED))
    folder = target / "src" / "quaystone" / "fmus"
    folder.mkdir()
    for fmu in fmus:
        shutil.copyfile(fmu, folder / fmu.name)
    for root, dirs, files in os.walk(target):
        os.chmod(root, 0o755)
        for name in files:
            os.chmod(os.path.join(root, name), 0o644)
        dirs.sort()


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--package", required=True, type=Path)
    ap.add_argument("--work", required=True, type=Path)
    ap.add_argument("--output", required=True, type=Path)
    ap.add_argument("fmus", nargs="+", type=Path)
    args = ap.parse_args()
    copy, built = args.work / "package", args.work / "dist"
    stage(args.package, copy, args.fmus)
    shutil.rmtree(built, ignore_errors=True)
    env = dict(os.environ, SOURCE_DATE_EPOCH=EPOCH, PYTHONDONTWRITEBYTECODE="1")
    done = subprocess.run([sys.executable, "-m", "build", "--no-isolation", "--outdir",
                           str(built), str(copy)], env=env, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"make_wheel.py: the build failed:\n{done.stdout[-4000:]}{done.stderr[-4000:]}")
    wheels = sorted(built.glob("*.whl"))
    if len(wheels) != 1:
        sys.exit(f"make_wheel.py: expected one wheel in {built}, found {len(wheels)}")
    args.output.mkdir(parents=True, exist_ok=True)
    partial = args.output / (wheels[0].name + ".part")
    shutil.copyfile(wheels[0], partial)
    os.replace(partial, args.output / wheels[0].name)
    for old in args.output.glob("quaystone-*.whl"):
        if old.name != wheels[0].name:
            old.unlink()


if __name__ == "__main__":
    main()
