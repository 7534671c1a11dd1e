"""The errors a command reports in one line, and its exit codes."""

import signal
import sys
from collections.abc import Callable


class InputError(Exception):
    """A problem with the user's input: reported as one line, exit code 2."""


class RunError(Exception):
    """The FMU could not be loaded or failed while running, or the cluster
    could not be used: exit code 1."""


class Interrupted(KeyboardInterrupt):
    """SIGINT (Ctrl-C) or SIGTERM arrived: exit code 128 + the signal's number."""

    def __init__(self, signum: int = signal.SIGINT) -> None:
        super().__init__(signum)
        self.signum = signum

    @property
    def code(self) -> int:
        return 128 + self.signum

    @property
    def name(self) -> str:
        return "SIGTERM" if self.signum == signal.SIGTERM else "Ctrl-C (SIGINT)"


# One table for the demo and the campaign (docs/campaigns.md and --help).
EXIT_CODES = (
    (0, "done: every output written"),
    (1, "a run failed: the FMU, a lost run, the cluster (unreachable, mixed versions, "
        "no worker for too long) or the output directory could not be written"),
    (2, "bad input: an option, a campaign file, a recording or a parameter; nothing ran "
        "and nothing was written"),
    (130, "stopped by Ctrl-C (SIGINT); a campaign keeps its journal for --resume"),
    (143, "stopped by SIGTERM; a campaign keeps its journal for --resume"),
)


def exit_code_text() -> str:
    return "exit codes:\n" + "\n".join(f"  {code:<4} {text}" for code, text in EXIT_CODES)


def exit_code(action: Callable[[], None],
              on_interrupt: Callable[[Interrupted], str] | None = None) -> int:
    """Runs a command's action(); its errors become one line on stderr and
    the exit code of EXIT_CODES. on_interrupt gives the line for a signal."""
    try:
        action()
    except InputError as e:
        print(f"error: {e}", file=sys.stderr)
        return 2
    except RunError as e:
        print(f"error: {e}", file=sys.stderr)
        return 1
    except KeyboardInterrupt as e:
        stop = e if isinstance(e, Interrupted) else Interrupted(signal.SIGINT)
        text = on_interrupt(stop) if on_interrupt is not None else \
            f"stopped by {stop.name}; nothing written"
        print(text, file=sys.stderr)
        return stop.code
    return 0
