import sys


class InputError(Exception):
    """A problem with the user's input: reported as one line, exit code 2."""


class RunError(Exception):
    """The FMU could not be loaded or failed while running, or the cluster
    could not be used: exit code 1."""


def exit_code(action):
    """Runs a command's action(); its errors become one line on stderr and
    the exit code (2 for the user's input, 1 for a failed run)."""
    try:
        action()
    except InputError as e:
        print(f"error: {e}", file=sys.stderr)
        return 2
    except RunError as e:
        print(f"error: {e}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print("interrupted; nothing written", file=sys.stderr)
        return 130
    return 0
