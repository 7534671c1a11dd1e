class DemoError(Exception):
    """A problem with the user's input: reported as one line, exit code 2."""


class RunError(Exception):
    """The FMU could not be loaded or failed while running: exit code 1."""
