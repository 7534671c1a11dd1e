"""The journal of a campaign: every finished run, appended the moment it
finishes, so that an interrupted, failed or killed campaign goes on from
there (`--resume`).

One line per record, its CRC-32 last:

    H {header as JSON} crc        the campaign it belongs to (first line)
    S started-at crc              a session: the start and every resume
    R index seed hex*7 crc        a finished run: its result row, exactly

A line is written with one write() the moment its run is done, so a killed
process loses nothing it finished; the file is flushed to the disk at most
a second later. A last line cut short or with a wrong CRC (a crash while
writing it) is dropped and cut off before anything is appended; a bad line
before the last means the file was damaged, and the journal is refused.
"""

import fcntl
import json
import os
import time
import zlib
from collections.abc import Sequence
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any

from ..errors import InputError

MAGIC = "quaystone-campaign-journal-1"
SYNC_INTERVAL = 1.0     # s between two flushes to the disk


def _line(kind: str, payload: str) -> bytes:
    body = f"{kind} {payload}"
    return f"{body} {zlib.crc32(body.encode()):08x}\n".encode()


def _parse(line: bytes) -> tuple[str, str] | None:
    """(kind, payload) of a sound line, None for a torn or damaged one."""
    try:
        text = line.decode()
        body, crc = text.rsplit(" ", 1)
        if int(crc, 16) != zlib.crc32(body.encode()) or len(crc) != 8:
            return None
        kind, payload = body.split(" ", 1)
    except ValueError:
        return None
    return kind, payload


@dataclass
class Journal:
    path: Path
    header: dict[str, Any]
    results: dict[int, tuple[int, tuple[float, ...]]] = field(default_factory=dict)
    sessions: list[str] = field(default_factory=list)
    fd: int = -1
    synced: float = 0.0

    @classmethod
    def create(cls, path: Path, header: dict[str, Any], started: str) -> "Journal":
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_APPEND, 0o644)
        journal = cls(path, dict(header, journal=MAGIC), fd=fd)
        journal._lock()
        os.write(fd, _line("H", json.dumps(journal.header, sort_keys=True)))
        journal.session(started)
        journal.sync()
        return journal

    @classmethod
    def open(cls, path: Path) -> "Journal":
        """Reads a journal, cuts off a torn last line and opens it for appending."""
        fd = os.open(path, os.O_RDWR | os.O_APPEND)
        journal = cls(path, {}, fd=fd)
        try:
            journal._lock()
            journal._read()
        except BaseException:
            journal.close()
            raise
        return journal

    def _lock(self) -> None:
        try:
            fcntl.flock(self.fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            raise InputError(f"another campaign is running with the journal '{self.path}'; "
                             "wait for it to end") from None

    def _read(self) -> None:
        data = os.pread(self.fd, os.fstat(self.fd).st_size, 0)
        lines = data.split(b"\n")
        good_end = 0
        for number, line in enumerate(lines[:-1], 1):
            parsed = _parse(line)
            if parsed is None:
                if number == len(lines) - 1:        # the last line: cut short by a crash
                    break
                raise InputError(f"the journal '{self.path}' is damaged at line {number}; "
                                 "remove its folder to start the campaign afresh")
            self._record(number, *parsed)
            good_end += len(line) + 1
        if not self.header:
            raise InputError(f"'{self.path}' is not a campaign journal; remove its folder "
                             "to start the campaign afresh")
        if good_end < len(data):
            os.ftruncate(self.fd, good_end)

    def _record(self, number: int, kind: str, payload: str) -> None:
        if number == 1:
            header = json.loads(payload) if kind == "H" else {}
            if not isinstance(header, dict) or header.get("journal") != MAGIC:
                raise InputError(f"'{self.path}' is not a campaign journal of this version "
                                 "of quaystone; remove its folder to start afresh")
            self.header = header
        elif kind == "S":
            self.sessions.append(payload)
        elif kind == "R":
            words = payload.split()
            index, seed = int(words[0]), int(words[1])
            self.results[index] = (seed, tuple(float.fromhex(w) for w in words[2:]))

    def session(self, started: str) -> None:
        self.sessions.append(started)
        os.write(self.fd, _line("S", started))

    def append(self, index: int, seed: int, row: Sequence[float]) -> None:
        values = " ".join(float(x).hex() for x in row)
        os.write(self.fd, _line("R", f"{index} {seed} {values}"))
        self.results[index] = (seed, tuple(float(x) for x in row))
        if time.monotonic() - self.synced >= SYNC_INTERVAL:
            self.sync()

    def sync(self) -> None:
        os.fdatasync(self.fd)
        self.synced = time.monotonic()

    def close(self) -> None:
        if self.fd >= 0:
            try:
                self.sync()
            except OSError:
                pass
            os.close(self.fd)
            self.fd = -1
