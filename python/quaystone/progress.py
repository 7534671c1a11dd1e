"""A progress bar on the terminal that appears only once a run takes a while."""

import sys
import time as clock


class Progress:
    DELAY = 1.0       # s before the bar appears; short runs stay quiet
    WIDTH = 30

    def __init__(self, label, total, stream=None):
        self.label = label
        self.total = max(total, 1)
        self.stream = stream if stream is not None else sys.stderr
        self.enabled = hasattr(self.stream, "isatty") and self.stream.isatty()
        self.start = clock.monotonic()
        self.last = 0.0
        self.shown = False

    def update(self, done):
        if not self.enabled:
            return
        now = clock.monotonic()
        if now - self.start < self.DELAY or (now - self.last < 0.1 and done < self.total):
            return
        self.last = now
        self.shown = True
        fraction = min(done / self.total, 1.0)
        filled = int(fraction * self.WIDTH)
        bar = "#" * filled + "-" * (self.WIDTH - filled)
        self.stream.write(f"\r{self.label:<18} [{bar}] {fraction * 100:5.1f} %")
        self.stream.flush()

    def finish(self):
        if self.shown:
            self.update(self.total)
            self.stream.write("\n")
            self.stream.flush()
