"""The `quaystone` command: `quaystone demo ...` and `quaystone campaign ...`."""

import argparse
import sys
from collections.abc import Sequence

from . import __version__
from .errors import exit_code_text

COMMANDS = {
    "demo": "one run of the observer FMU on a simulated ship or on a recording",
    "campaign": "the observer over many sea states and settings, on Dask",
}


def _demo(argv: list[str]) -> int:
    from .demo.cli import main
    return main(argv, prog="quaystone demo")


def _campaign(argv: list[str]) -> int:
    from .campaign.cli import main
    return main(argv, prog="quaystone campaign")


def main(argv: Sequence[str] | None = None) -> int:
    argv = sys.argv[1:] if argv is None else list(argv)
    if argv and argv[0] in COMMANDS:
        return {"demo": _demo, "campaign": _campaign}[argv[0]](argv[1:])
    p = argparse.ArgumentParser(
        prog="quaystone",
        description="Tools around the Quaystone observer FMU.",
        formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog="Run 'quaystone COMMAND --help' for the options of each command.\n\n"
               + exit_code_text())
    p.add_argument("--version", action="version", version=f"quaystone {__version__}")
    p.add_argument("command", choices=list(COMMANDS),
                   help="; ".join(f"{k}: {v}" for k, v in COMMANDS.items()))
    p.parse_args(argv)
    return 2
