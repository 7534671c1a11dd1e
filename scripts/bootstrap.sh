#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks for building and testing:
# system packages with apt-get (as root, or through sudo), the Python
# packages of requirements.txt into build/venv, and the project's own Python
# package (python/, the quaystone command) into the same venv, editable.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++ cmake ninja-build libgtest-dev libbenchmark-dev g++-mingw-w64-x86-64
          wine64 valgrind clang python3 python3-venv
          g++-aarch64-linux-gnu qemu-user libmpfr-dev zip unzip)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -eq 0 ]; then
        apt_get=(apt-get)
    elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
        apt_get=(sudo apt-get)
    else
        echo "Missing system packages. Install them with:" >&2
        echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing ${missing[*]}"
    "${apt_get[@]}" update -qq
    DEBIAN_FRONTEND=noninteractive "${apt_get[@]}" install -y -qq "${missing[@]}" >/dev/null
fi

venv=build/venv
stamp="$venv/.requirements"
if [ ! -x "$venv/bin/python" ] || ! cmp -s requirements.txt "$stamp"; then
    echo "Creating the Python environment in $venv"
    mkdir -p build
    python3 -m venv "$venv"
    "$venv/bin/python" -m pip install -q --disable-pip-version-check -r requirements.txt
    cp requirements.txt "$stamp"
    rm -f "$venv/.package"
fi

# The project's own package (the quaystone command), editable so that the venv
# runs the sources of this tree; installed again when its build files or the
# project version (VERSION) change; the install builds the compiled step loop
# in place (the release build rebuilds it when its source changes). The
# release build puts the FMUs into the package's fmus/ folder, so this
# install finds them as a wheel's does.
package_stamp="$venv/.package"
package_state="$(cat python/pyproject.toml python/setup.py VERSION)"
if [ ! -x "$venv/bin/quaystone" ] || [ "$package_state" != "$(cat "$package_stamp" 2>/dev/null)" ]; then
    echo "Installing the quaystone package into $venv"
    "$venv/bin/python" -m pip install -q --disable-pip-version-check --no-deps --no-build-isolation \
        -e python
    printf '%s' "$package_state" > "$package_stamp"
fi
