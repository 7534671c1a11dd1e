"""The quaystone command: its version is the project's, read from CMakeLists.txt."""

import subprocess
import sys

from conftest import VENV_BIN, VERSION


def test_version_is_the_project_version():
    assert VERSION, "QUAYSTONE_VERSION is not set (tests/campaign/CMakeLists.txt sets it)"
    for command in ([str(VENV_BIN / "quaystone"), "--version"],
                    [sys.executable, "-m", "quaystone", "--version"]):
        result = subprocess.run(command, capture_output=True, text=True, timeout=60)
        assert result.returncode == 0, result.stderr
        assert result.stdout == f"quaystone {VERSION}\n"


def test_unknown_command_is_refused():
    result = subprocess.run([str(VENV_BIN / "quaystone"), "campain"], capture_output=True,
                            text=True, timeout=60)
    assert result.returncode == 2
    assert "invalid choice: 'campain'" in result.stderr
