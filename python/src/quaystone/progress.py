"""Progress of a long job: on a terminal a bar (rich) with the count, the
rate and the time left; elsewhere (nohup, CI, a batch job) a plain line at
a fixed interval. Notes (a worker that died, runs retried) print above the
bar or as lines of their own."""

import sys
import time
from typing import TextIO

from rich.console import Console
from rich.progress import (
    BarColumn,
    MofNCompleteColumn,
    Progress,
    ProgressColumn,
    Task,
    TextColumn,
    TimeRemainingColumn,
)
from rich.text import Text

DEFAULT_INTERVAL = 10.0     # s between two plain lines


class _Rate(ProgressColumn):
    def __init__(self, unit: str) -> None:
        super().__init__()
        self.unit = unit

    def render(self, task: Task) -> Text:
        speed = task.finished_speed or task.speed
        return Text(f"{speed:.3g} {self.unit}/s" if speed else f"- {self.unit}/s")


def _duration(seconds: float) -> str:
    seconds = int(round(seconds))
    return f"{seconds // 3600}:{seconds // 60 % 60:02d}:{seconds % 60:02d}"


class Bar:
    """Counts `total` items, `done` of them before this start (a resumed
    campaign's journaled runs). The rate and the time left count only what
    this process does."""

    def __init__(self, label: str, total: int, done: int = 0, unit: str = "runs",
                 interval: float = DEFAULT_INTERVAL, stream: TextIO | None = None) -> None:
        self.label, self.total, self.done, self.unit = label, max(total, 1), done, unit
        self.first, self.interval = done, interval
        self.stream = stream if stream is not None else sys.stdout
        self.terminal = hasattr(self.stream, "isatty") and self.stream.isatty()
        self.start = self.last = time.monotonic()
        self.bar: Progress | None = None
        if self.terminal:
            self.bar = Progress(TextColumn("{task.description}"), BarColumn(),
                                MofNCompleteColumn(), _Rate(unit), TextColumn("ETA"),
                                TimeRemainingColumn(), console=Console(file=self.stream),
                                transient=False)
            self.task = self.bar.add_task(label, total=self.total, completed=done)
            self.bar.start()

    def update(self, done: int) -> None:
        self.done = done
        if self.bar is not None:
            self.bar.update(self.task, completed=done)
            return
        now = time.monotonic()
        if now - self.last >= self.interval and done < self.total:
            self.last = now
            self._line(now)

    def _line(self, now: float) -> None:
        made = self.done - self.first
        rate = made / (now - self.start) if now > self.start and made > 0 else 0.0
        eta = _duration((self.total - self.done) / rate) if rate > 0 else "-"
        self.stream.write(f"{self.label}: {self.done}/{self.total} "
                          f"({100.0 * self.done / self.total:.1f} %), "
                          f"{rate:.3g} {self.unit}/s, ETA {eta}\n")
        self.stream.flush()

    def note(self, text: str) -> None:
        if self.bar is not None:
            self.bar.console.print(text, markup=False, highlight=False)
        else:
            self.stream.write(text + "\n")
            self.stream.flush()

    def close(self) -> None:
        """Ends the display where the count stands (no jump to the end)."""
        if self.bar is not None:
            self.bar.stop()
            self.bar = None
        elif self.done > self.first and self.interval < float("inf"):
            self._line(time.monotonic())
