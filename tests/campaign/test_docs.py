"""docs/campaigns.md says what the code does: its complete example is a valid
campaign, and its two tables of quantities and valid ranges are the code's."""

import re
import subprocess
import sys
from pathlib import Path

from quaystone import packaged
from quaystone.campaign import config, ranges
from quaystone.errors import EXIT_CODES

DOCS = Path(__file__).resolve().parents[2] / "docs" / "campaigns.md"


def table(name):
    text = DOCS.read_text()
    body = text.split(f"<!-- {name}: tests/campaign/test_docs.py reads it -->")[1]
    body = body.split(f"<!-- end of {name} -->")[0]
    rows = [line.strip().strip("|").split("|") for line in body.strip().splitlines()[2:]]
    return [[cell.strip() for cell in row] for row in rows]


def sense_text(sense):
    if sense.low is not None and sense.high is not None:
        return f"{sense.low:g} to {sense.high:g}".replace("-", "−")
    if sense.low == 0.0:
        return "> 0" if sense.open_low else "≥ 0"
    return "any"


def test_complete_example_runs_where_the_docs_save_it(tmp_path):
    # Saved as my.toml in a directory of its own, run there: the FMU is the
    # package's, as the example names none.
    example = re.search(r"```toml\n(.*?)```", DOCS.read_text(), re.S).group(1)
    (tmp_path / "my.toml").write_text(example)
    campaign = config.load(tmp_path / "my.toml", tune=True)
    assert campaign.fmu == packaged.fmu().resolve()
    assert [r.name for r in campaign.ranges] == [
        "wave_frequency", "wave_amplitude", "noise", "load", "turn",
        "waveFrequency[1]", "velocityGain[1]"]
    assert campaign.observer_fixed == {"waveFrequency[2]": 0.5}
    assert (campaign.samples, campaign.repeats, campaign.tune.validation) == (256, 2, 32)
    result = subprocess.run([sys.executable, "-m", "quaystone", "campaign", "my.toml",
                             "--samples", "2", "--duration", "120", "--workers", "0"],
                            cwd=tmp_path, capture_output=True, text=True, timeout=240)
    assert result.returncode == 0, result.stderr
    assert (tmp_path / "campaign-output" / "runs.csv").exists()


def test_exit_code_table_is_the_code_s():
    rows = [(int(code), text) for code, text in table("exit-code table")]
    assert rows == list(EXIT_CODES)


def test_scenario_table_is_the_code_s():
    rows = {row[0].strip("`"): row[1:4] for row in table("scenario table")}
    assert list(rows) == list(ranges.SCENARIO)
    for name, q in ranges.SCENARIO.items():
        assert rows[name] == [q.unit, f"{q.default:g}", sense_text(q.sense)], name


def test_valid_range_table_is_the_code_s():
    rows = {row[0].strip("`").split("[")[0]: row[1:3] for row in table("valid-range table")}
    assert list(rows) == list(ranges.OBSERVER_SENSE)
    for name, sense in ranges.OBSERVER_SENSE.items():
        assert rows[name] == [sense_text(sense), sense.what], name
