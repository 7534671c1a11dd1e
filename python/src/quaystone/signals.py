"""Ctrl-C (SIGINT) and SIGTERM during a command: both stop it with
`Interrupted`, and neither is lost.

A local cluster's scheduler runs in this process and hooks Python's garbage
collector. An exception raised inside a garbage-collector callback, a
weak-reference callback or a finaliser is printed as "Exception ignored" and
dropped, so a signal that arrived there was lost and the campaign ran on to
its end. The handler therefore always keeps the signal, and raises at once
unless it would land in Dask's garbage-collector hook; `check()` raises a
kept signal when the next run finishes (or the campaign next looks), so one
whose exception some other callback swallowed still stops the command.
"""

import signal
import sys
import threading
from types import FrameType, TracebackType

from .errors import Interrupted

SIGNALS = (signal.SIGINT, signal.SIGTERM)


class Signals:
    def __init__(self) -> None:
        self.pending: int | None = None
        self.previous: dict[int, object] = {}

    def __enter__(self) -> "Signals":
        # Signal handlers belong to the main thread (tests call in from others).
        if threading.current_thread() is threading.main_thread():
            for signum in SIGNALS:
                self.previous[signum] = signal.signal(signum, self._handle)
        return self

    def __exit__(self, kind: type[BaseException] | None, error: BaseException | None,
                 trace: TracebackType | None) -> None:
        for signum, handler in self.previous.items():
            signal.signal(signum, handler)  # type: ignore[arg-type]
        self.previous.clear()
        self.pending = None

    def check(self) -> None:
        if self.pending is not None:
            signum, self.pending = self.pending, None
            raise Interrupted(signum)

    def _handle(self, signum: int, frame: FrameType | None) -> None:
        self.pending = signum
        if _in_gc_callback(frame):
            return
        raise Interrupted(signum)


def _in_gc_callback(frame: FrameType | None) -> bool:
    """Whether the frame runs in Dask's garbage-collector hook or below it."""
    hook = sys.modules.get("distributed.gc")
    if hook is None:
        return False
    while frame is not None:
        if frame.f_code.co_filename == hook.__file__:
            return True
        frame = frame.f_back
    return False
