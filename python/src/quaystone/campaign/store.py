"""The output directory of a campaign, which holds one campaign's outputs
at every instant, and the work directory beside it.

`DIR.partial` beside the output directory `DIR` holds the journal while
the campaign runs; at the end the outputs are written into
`DIR.partial/outputs` and exchanged with `DIR` in one step
(renameat2 with RENAME_EXCHANGE), and the work directory, which now holds
the earlier outputs, is removed. Where the file system cannot exchange,
`DIR` is first renamed into the work directory and the new outputs then
renamed to `DIR`. A crash at any point leaves `DIR` either as it was or
complete, and the other complete set inside `DIR.partial`: never a mix.
The run's id in the journal and in `DIR/metadata.json` tells, on
`--resume`, whether the exchange had already happened.
"""

import ctypes
import errno
import json
import os
import shutil
from collections.abc import Callable
from pathlib import Path
from typing import Any

from ..errors import InputError, RunError
from .journal import Journal

JOURNAL = "journal"
METADATA = "metadata.json"
OUTPUT_NAMES = frozenset({"runs.csv", "runs.parquet", METADATA, "summary.txt",
                          "errors_vs_sea.png", "error_distribution.png", "tuning.csv",
                          "tuning_progress.png"})
_AT_FDCWD = -100
_RENAME_EXCHANGE = 2


def _strerror(e: OSError) -> str:
    return e.strerror or str(e)


def check_output(text: str) -> Path:
    """The output directory, absolute; refused when a campaign must not
    replace it: `/`, the home directory, one that holds the current
    directory, a mount point, a file, one with files no campaign wrote, or
    one this process cannot write."""
    out = Path(os.path.abspath(text))
    shown = f"output directory '{out}'"
    if out == Path("/") or out == Path.home().absolute():
        raise InputError(f"{shown}: a campaign replaces its output directory whole; "
                         "give a directory of its own, e.g. -o campaign-output")
    cwd = Path.cwd().absolute()
    if out == cwd or out in cwd.parents:
        raise InputError(f"{shown} holds the current directory; a campaign replaces its "
                         "output directory whole: give a directory of its own")
    if out.exists() or out.is_symlink():
        if out.is_symlink() or not out.is_dir():
            raise InputError(f"{shown} exists and is not a directory")
        if os.path.ismount(out):
            raise InputError(f"{shown} is a mount point; a campaign replaces its output "
                             "directory whole: give a directory inside it")
        others = sorted(set(os.listdir(out)) - OUTPUT_NAMES)
        if others:
            raise InputError(f"{shown} holds files no campaign wrote ('{others[0]}'"
                             f"{f' and {len(others) - 1} more' if len(others) > 1 else ''}); "
                             "give a new or empty directory, or one an earlier campaign wrote")
        if not os.access(out, os.W_OK | os.X_OK):
            raise InputError(f"{shown} is not writable")
    parent = out.parent
    try:
        parent.mkdir(parents=True, exist_ok=True)
    except OSError as e:
        raise InputError(f"cannot make the folder '{parent}': {_strerror(e)}") from None
    if not os.access(parent, os.W_OK | os.X_OK):
        raise InputError(f"{shown}: the folder '{parent}' that holds it is not writable")
    return out


def work_directory(out: Path) -> Path:
    return out.with_name(out.name + ".partial")


def published_run(out: Path) -> str | None:
    """The run id of the campaign in the output directory, if any."""
    try:
        return str(json.loads((out / METADATA).read_text(encoding="utf-8"))["run_id"])
    except (OSError, ValueError, KeyError, TypeError):
        return None


def published_identity(out: Path) -> dict[str, Any]:
    """What the campaign in the output directory was (as a journal's header
    holds it), or {} when there is none."""
    try:
        meta = json.loads((out / METADATA).read_text(encoding="utf-8"))
        identity = {"campaign_sha256": meta["campaign"]["sha256"],
                    "fmu_sha256": meta["fmu"]["sha256"], "options": meta["options"],
                    "runs": meta["runs"]}
        if "vessel" in meta:
            identity["vessel_sha256"] = meta["vessel"]["sha256"]
        return identity
    except (OSError, ValueError, KeyError, TypeError):
        return {}


def open_journal(out: Path) -> Journal | None:
    """The journal in the work directory beside `out`, if there is one; a
    work directory that holds no journal is removed when empty, refused
    otherwise."""
    work = work_directory(out)
    if not (work.exists() or work.is_symlink()):
        return None
    if work.is_symlink() or not work.is_dir():
        raise InputError(f"'{work}' is in the way of the campaign's work directory; move "
                         "it away")
    if not (work / JOURNAL).is_file():
        if any(work.iterdir()):
            raise InputError(f"'{work}' is in the way of the campaign's work directory: it "
                             "holds no journal; move it away")
        work.rmdir()
        return None
    return Journal.open(work / JOURNAL)


def create_journal(out: Path, header: dict[str, Any], started: str) -> Journal:
    work = work_directory(out)
    try:
        work.mkdir()
        return Journal.create(work / JOURNAL, header, started)
    except OSError as e:
        shutil.rmtree(work, ignore_errors=True)
        raise InputError(f"cannot write beside the output directory '{out}': "
                         f"{_strerror(e)}") from None


def discard(out: Path) -> None:
    """Removes the work directory (the journal of a campaign already published)."""
    shutil.rmtree(work_directory(out), ignore_errors=True)


def publish(out: Path, write: Callable[[Path], None]) -> None:
    """write(folder) writes every output into a fresh folder inside the work
    directory; then it takes the place of `out` and the work directory goes."""
    work = work_directory(out)
    outputs = work / "outputs"
    try:
        shutil.rmtree(outputs, ignore_errors=True)
        outputs.mkdir()
        write(outputs)
        for entry in outputs.iterdir():
            _sync(entry)
        _sync(outputs)
        if out.exists():
            _replace(outputs, out, work / "old")
        else:
            os.rename(outputs, out)
        _sync(out.parent)
    except OSError as e:
        raise RunError(f"cannot write the outputs to '{out}': {_strerror(e)}; the journal "
                       f"in '{work}' is kept") from None
    shutil.rmtree(work, ignore_errors=True)


def _replace(new: Path, out: Path, aside: Path) -> None:
    if exchange(new, out):
        return
    shutil.rmtree(aside, ignore_errors=True)
    os.rename(out, aside)
    os.rename(new, out)


def exchange(a: Path, b: Path) -> bool:
    """Swaps two directories in one step; False where the system cannot."""
    try:
        renameat2 = ctypes.CDLL(None, use_errno=True).renameat2
    except (AttributeError, OSError):
        return False
    renameat2.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p,
                          ctypes.c_uint]
    if renameat2(_AT_FDCWD, os.fsencode(a), _AT_FDCWD, os.fsencode(b), _RENAME_EXCHANGE) == 0:
        return True
    code = ctypes.get_errno()
    if code in (errno.EINVAL, errno.ENOSYS, errno.ENOTSUP, errno.EOPNOTSUPP):
        return False
    raise OSError(code, os.strerror(code), str(b))


def _sync(path: Path) -> None:
    """Flushes a file, or a folder's entries, to the disk."""
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)
