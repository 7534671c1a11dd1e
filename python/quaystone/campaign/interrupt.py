"""Ctrl-C during a campaign, kept as well as raised.

A local cluster's scheduler runs in this process and hooks Python's garbage
collector. An exception raised inside a garbage-collector callback is
printed as "Exception ignored" and dropped, so a Ctrl-C that arrived there
was lost and the campaign ran on to its end. The handler raises the
interrupt at once unless it would land in such a callback; then it keeps it,
and `check()` raises it when the next run finishes.
"""

import signal
import sys
import threading


class Interrupt:
    def __init__(self):
        self.pending = False
        self.previous = None

    def __enter__(self):
        # Signal handlers belong to the main thread (tests call in from others).
        if threading.current_thread() is threading.main_thread():
            self.previous = signal.signal(signal.SIGINT, self._handle)
        return self

    def __exit__(self, *exc):
        if self.previous is not None:
            signal.signal(signal.SIGINT, self.previous)
        return False

    def check(self):
        if self.pending:
            self.pending = False
            raise KeyboardInterrupt

    def _handle(self, signum, frame):
        if _in_gc_callback(frame):
            self.pending = True
            return
        raise KeyboardInterrupt


def _in_gc_callback(frame):
    """Whether the frame runs in Dask's garbage-collector hook or below it."""
    hook = sys.modules.get("distributed.gc")
    if hook is None:
        return False
    while frame is not None:
        if frame.f_code.co_filename == hook.__file__:
            return True
        frame = frame.f_back
    return False
