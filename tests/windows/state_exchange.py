#!/usr/bin/env python3
"""An FMI 2.0 FMU state crosses platforms: saved by the Linux library it
restores in the Windows DLL (under wine) and the other way round, each run
ends with the same 306 reals, and both write the same bytes.

    state_exchange.py --wine WINE --linux DRIVER LIBRARY --windows DRIVER.exe DLL --work DIR
"""

import argparse
import os
import subprocess
import sys


def run(command, cwd):
    done = subprocess.run(command, capture_output=True, text=True, cwd=cwd, timeout=500)
    if done.returncode != 0:
        sys.exit(f"{' '.join(command)} failed ({done.returncode}): {done.stdout[-2000:]}{done.stderr[-2000:]}")
    return done.stdout.split()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--wine", required=True)
    ap.add_argument("--linux", nargs=2, required=True)
    ap.add_argument("--windows", nargs=2, required=True)
    ap.add_argument("--work", required=True)
    a = ap.parse_args()
    os.makedirs(a.work, exist_ok=True)
    linux_blob = os.path.join(a.work, "linux.state")
    windows_blob = os.path.join(a.work, "windows.state")
    linux = [a.linux[0], a.linux[1]]
    windows = [a.wine, a.windows[0], a.windows[1]]
    reference = run(linux + ["save", linux_blob], a.work)
    faults = []
    if len(reference) != 306:
        faults.append(f"the Linux run printed {len(reference)} values")
    checks = {
        "Windows restores the Linux state": run(windows + ["load", "Z:" + linux_blob], a.work),
        "Windows runs the same": run(windows + ["save", "Z:" + windows_blob], a.work),
        "Linux restores the Windows state": run(linux + ["load", windows_blob], a.work),
        "Linux restores its own state": run(linux + ["load", linux_blob], a.work),
    }
    for what, seen in checks.items():
        if seen != reference:
            faults.append(f"{what}: differs from the Linux run")
    with open(linux_blob, "rb") as f1, open(windows_blob, "rb") as f2:
        if f1.read() != f2.read():
            faults.append("the two platforms wrote different bytes for the same state")
    for f in faults:
        print("FAIL:", f)
    print(f"{len(checks)} runs compared with the Linux run; blobs of {os.path.getsize(linux_blob)} bytes")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
