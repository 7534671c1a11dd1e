"""Preloaded into the workers of a local cluster.

They run in the terminal's process group, so a Ctrl-C reaches every one of
them as well as the campaign that started them. The campaign closes its
cluster itself and reports the interruption once; a worker that took the
signal too would print its own traceback, one per worker.
"""

import signal


def dask_setup(worker):
    signal.signal(signal.SIGINT, signal.SIG_IGN)
