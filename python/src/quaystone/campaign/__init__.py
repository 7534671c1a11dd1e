"""Campaigns: the observer over many sea states, loads, noise levels and
settings, run on Dask (a local cluster, an existing one, or in-process)."""
