class InputError(Exception):
    """A problem with the user's input: reported as one line, exit code 2."""


class RunError(Exception):
    """The FMU could not be loaded or failed while running, or the cluster
    could not be used: exit code 1."""
