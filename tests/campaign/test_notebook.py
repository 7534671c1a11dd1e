"""docs/examples/campaign.ipynb executed as a reader runs it, on a small
campaign: it reads the Parquet results, plots them and replays the worst
run, whose errors must be the row's bit for bit (the notebook checks); the
packaged default campaign, shortened, on the packaged FMU."""

from pathlib import Path

import nbformat
from conftest import campaign, checked
from nbclient import NotebookClient

NOTEBOOK = Path(__file__).resolve().parents[2] / "docs" / "examples" / "campaign.ipynb"


def test_the_campaign_notebook_runs_on_a_small_campaign(tmp_path, monkeypatch):
    out = tmp_path / "campaign-output"
    checked(campaign("--samples", "6", "--duration", "120", "--workers", "0", "-o", out,
                     cwd=tmp_path))
    notebook = nbformat.read(NOTEBOOK, as_version=4)
    assert all(not cell.get("outputs") for cell in notebook.cells if cell.cell_type == "code"), \
        "the notebook is kept without outputs"
    monkeypatch.setenv("QUAYSTONE_CAMPAIGN", str(out))
    NotebookClient(notebook, timeout=300, kernel_name="python3",
                   resources={"metadata": {"path": str(tmp_path)}}).execute()
    replays = [p for p in tmp_path.iterdir() if p.name.startswith("run-")]
    assert len(replays) == 1
    assert "the same bits as recorded" in (replays[0] / "summary.txt").read_text()
    images = [o for cell in notebook.cells for o in cell.get("outputs", [])
              if "image/png" in o.get("data", {})]
    assert len(images) >= 3
