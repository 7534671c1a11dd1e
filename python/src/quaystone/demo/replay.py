"""One run of a campaign again, from what its output directory records:
the campaign file's text, the options, the observer FMU and the vessel FMU
in metadata.json, the run's seed and varied values in runs.csv (17
significant digits read back as the same doubles)."""

import csv
import json
import math
import sys
from dataclasses import dataclass
from pathlib import Path
from typing import Any

from ..errors import InputError

METADATA = "metadata.json"
RUNS = "runs.csv"
# The leading columns of runs.csv: a campaign's, a tuning's.
LEADS = (("index", "seed"), ("index", "set", "settings", "seed"))
# What a replay reads of metadata.json.
RECORDED = (("campaign", "text"), ("fmu", "path"), ("fmu", "sha256"), ("vessel", "path"),
            ("vessel", "sha256"), ("options", "duration"))


@dataclass
class Replay:
    campaign: Any           # config.Campaign, on the FMUs to run
    job: Any                # runs.Job of the run
    recorded: tuple         # the run's results as runs.csv holds them
    label: str              # what the run was: "run 7 of default.toml", ...
    varied: dict            # {name: value} of the run's varied quantities
    fmu_note: str | None    # a warning about the FMUs, or None


def _metadata(folder: Path) -> dict[str, Any]:
    path = folder / METADATA
    try:
        meta = json.loads(path.read_text(encoding="utf-8"))
        missing = [f"{section}.{key}" for section, key in RECORDED
                   if key not in meta.get(section, {})]
    except FileNotFoundError:
        raise InputError(f"'{folder}' holds no {METADATA}: it is not a campaign's output "
                         "directory") from None
    except (OSError, ValueError, AttributeError, TypeError) as e:
        raise InputError(f"'{path}' is not a campaign's record: {e}") from None
    if missing and "vessel" not in meta and all(m.startswith("vessel.") for m in missing):
        raise InputError(f"'{folder}' holds a campaign whose truth was the Python simulator "
                         "of quaystone 0.2, which the vessel FMU replaced: its runs cannot be "
                         "replayed; run the campaign again")
    if missing:
        raise InputError(f"'{path}' is not a campaign's record: it has no {missing[0]}")
    return meta


def _row(folder: Path, index: int) -> tuple[list[str], list[str]]:
    path = folder / RUNS
    try:
        with open(path, newline="", encoding="utf-8") as f:
            rows = csv.reader(f)
            header = next(rows)
            for row in rows:
                if row and row[0] == str(index):
                    return header, row
    except (OSError, StopIteration, csv.Error) as e:
        raise InputError(f"cannot read '{path}': {getattr(e, 'strerror', None) or e}") from None
    raise InputError(f"'{path}' has no run with index {index}")


def _fmu(meta: dict[str, Any], given: str | None, section: str = "fmu",
         option: str = "--fmu") -> tuple[Path, str | None]:
    """The FMU to run (the observer's, or the vessel's by `section`) and a
    warning: the recorded one, refused when its bytes changed; or the one
    given, with a warning when it is another."""
    from ..campaign.session import file_sha256 as sha256
    what = "FMU" if section == "fmu" else "vessel FMU"
    recorded = Path(meta[section]["path"])
    wanted = meta[section]["sha256"]
    if given is not None:
        path = Path(given).absolute()
        if not path.is_file():
            raise InputError(f"{what} '{path}' not found")
        if sha256(path) != wanted:
            return path, (f"Warning: the {what} '{path}' is not the one the campaign ran "
                          f"(SHA-256 {wanted[:12]}… recorded): its errors may differ from "
                          "runs.csv.")
        return path, None
    if not recorded.is_file():
        raise InputError(f"the campaign's {what} '{recorded}' is not there any more; give "
                         f"{option} PATH to run another one")
    found = sha256(recorded)
    if found != wanted:
        raise InputError(f"the {what} '{recorded}' is not the one the campaign ran (SHA-256 "
                         f"{found[:12]}… now, {wanted[:12]}… recorded); give {option} PATH "
                         "to run it all the same")
    return recorded, None


def _real(text: str, column: str, where: str) -> float:
    try:
        return float(text)
    except ValueError:
        raise InputError(f"{where}: column '{column}' holds {text!r}, not a number") from None


def load(folder_text: str, index: int, fmu: str | None, vessel: str | None = None) -> Replay:
    from ..campaign import config, runs
    folder = Path(folder_text).absolute()
    if not folder.is_dir():
        raise InputError(f"campaign output directory '{folder}' not found")
    meta = _metadata(folder)
    fmu_path, note = _fmu(meta, fmu)
    vessel_path, vessel_note = _fmu(meta, vessel, "vessel", "--vessel")
    notes = [n for n in (note, vessel_note) if n]
    options = meta["options"]
    where = f"the campaign file recorded in '{folder / METADATA}'"
    tune = bool(options.get("tune"))
    campaign = config.from_record(
        meta["campaign"]["text"].encode("utf-8"), Path(meta["campaign"].get("path", "")),
        fmu_path, vessel_path, where, duration=options["duration"],
        samples=None if tune else options.get("samples"), tune=tune)
    header, row = _row(folder, index)
    where = f"'{folder / RUNS}' run {index}"
    lead = next((lead for lead in LEADS if tuple(header[:len(lead)]) == lead), None)
    names = [r.name for r in campaign.ranges]
    if lead is None or header[len(lead):] != names + list(runs.RESULTS) or \
            len(row) != len(header):
        raise InputError(f"'{folder / RUNS}' does not have the columns of the campaign "
                         f"recorded beside it")
    cells = dict(zip(header, row))
    try:
        seed = int(cells["seed"])
    except ValueError:
        raise InputError(f"{where}: seed {cells['seed']!r} is not a whole number") from None
    varied = {n: _real(cells[n], n, where) for n in names}
    recorded = tuple(_real(cells[n], n, where) for n in runs.RESULTS)
    # The same dictionaries, in the same order, as the campaign's jobs.
    scenario_names = {r.name for r in campaign.scenario_ranges}
    sea = dict(campaign.scenario_fixed)
    observer = dict(campaign.observer_fixed)
    for name, value in varied.items():
        (sea if name in scenario_names else observer)[name] = value
    job = runs.Job(index=index, seed=seed, duration=campaign.duration,
                   scenario=tuple(sea.items()), parameters=tuple(observer.items()),
                   error_start=campaign.error_start,
                   weights=tuple(campaign.weights[a] for a in config.AXES))
    name = Path(meta["campaign"].get("path") or "campaign").name
    label = f"run {index} of {name}"
    if lead != LEADS[0]:
        label += f" ({cells['set']}, {cells['settings']})"
    return Replay(campaign, job, recorded, label, varied, "\n".join(notes) or None)


def same_bits(a: tuple, b: tuple) -> bool:
    return len(a) == len(b) and all(
        (math.isnan(x) and math.isnan(y)) or x.hex() == y.hex() for x, y in zip(a, b))


def comparison(replay: Replay, results: tuple) -> list[str]:
    """The replayed errors beside the recorded row, for the summary."""
    from ..campaign import runs
    same = same_bits(results, replay.recorded)
    lines = [f"RMS errors from {replay.job.error_start:g} s on, as the campaign counts them "
             f"(runs.csv row {replay.job.index}): "
             + ("the same bits as recorded." if same else "NOT the recorded values.")]
    for name, value, recorded in zip(runs.RESULTS, results, replay.recorded):
        mark = "" if same_bits((value,), (recorded,)) else f"   (runs.csv: {recorded!r})"
        lines.append(f"  {name:<28}{value!r}{mark}")
    return lines


def warn(text: str | None) -> None:
    if text:
        print(text, file=sys.stderr)
