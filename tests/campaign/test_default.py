"""The packaged default campaign, whole (1024 runs of 400 s), gives the
runs.csv it always gives, byte for byte, through each FMI version's FMU, in
this process and on a local cluster. The fixture's SHA-256 is written by
tools/figures/make_figures.py (after a change of the vessel's or the
observer's bits); the compiled loops give the bits of their ctypes
references (test_loop.py)."""

import hashlib
from pathlib import Path

import pytest
from conftest import campaign, checked

from quaystone import packaged

EXPECTED = (Path(__file__).parent / "fixtures" / "default_runs.sha256").read_text().split()[0]


@pytest.mark.parametrize("workers", ["0", "2"], ids=["in-process", "local cluster"])
def test_default_campaign_gives_the_stored_runs_csv(fmu, workers, tmp_path):
    text = packaged.example("default").read_text(encoding="utf-8")
    path = tmp_path / "default.toml"
    path.write_text(f'fmu = "{Path(fmu).resolve().as_posix()}"\n{text}', encoding="utf-8")
    checked(campaign(path, "--workers", workers, "--no-dashboard", "-o", tmp_path / "out",
                     timeout=500))
    written = (tmp_path / "out" / "runs.csv").read_bytes()
    assert written.count(b"\n") == 1025
    assert hashlib.sha256(written).hexdigest() == EXPECTED
