"""What the package carries: the observer FMUs (put in by the release build)
and the example campaigns."""

from importlib.resources import files
from pathlib import Path

DEFAULT_FMU = "Quaystone.fmu"
EXAMPLES = ("default", "tune")


def _folder(name: str) -> Path:
    return Path(str(files("quaystone").joinpath(name)))


def fmu(name: str = DEFAULT_FMU) -> Path | None:
    """The packaged FMU of that name, or None when this installation has none
    (a package built from its source folder alone)."""
    path = _folder("fmus") / name
    return path if path.is_file() else None


def fmus() -> list[Path]:
    folder = _folder("fmus")
    return sorted(folder.glob("*.fmu")) if folder.is_dir() else []


def example(name: str) -> Path:
    return _folder("examples") / f"{name}.toml"


def missing_fmu_hint() -> str:
    return ("this installation of quaystone carries no FMU (a package built from its "
            "source folder alone): name one, e.g. build/release/Quaystone.fmu in a clone "
            "after its release build")
