"""Output directories that change only when a run is complete: the files are
written to a staging directory on the same file system and moved into place
at the end, so a failed or interrupted run leaves an earlier run's files as
they were."""

import os
import shutil
import tempfile
from collections.abc import Callable
from pathlib import Path

from .errors import InputError, RunError


def check_output(output: str) -> Path:
    out = Path(output)
    if out.exists() and not out.is_dir():
        raise InputError(f"output directory '{output}' exists and is not a directory")
    return out


def _staging(out: Path) -> Path:
    """A fresh directory on the output's file system for the files being written:
    inside the output directory if it exists, else beside it."""
    if out.is_dir():
        staging = Path(tempfile.mkdtemp(prefix=".partial-", dir=out))
    else:
        parent = out.resolve().parent
        parent.mkdir(parents=True, exist_ok=True)
        staging = Path(tempfile.mkdtemp(prefix=f".{out.name}.partial-", dir=parent))
    umask = os.umask(0)
    os.umask(umask)
    os.chmod(staging, 0o777 & ~umask)
    return staging


def _publish(staging: Path, out: Path) -> None:
    """Moves the finished files into the output directory, each in one rename."""
    if not out.exists():
        os.rename(staging, out)
        return
    for name in os.listdir(staging):
        os.replace(staging / name, out / name)
    staging.rmdir()


def write_outputs(out: Path, write: Callable[[Path], None]) -> None:
    """Calls write(staging directory) and moves what it wrote into `out`."""
    try:
        staging = _staging(out)
    except OSError as e:
        raise RunError(f"cannot write to '{out}': {e.strerror or e}") from None
    try:
        write(staging)
        _publish(staging, out)
    except OSError as e:
        shutil.rmtree(staging, ignore_errors=True)
        raise RunError(f"cannot write to '{out}': {e.strerror or e}") from None
    except BaseException:
        shutil.rmtree(staging, ignore_errors=True)
        raise
