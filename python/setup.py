"""The compiled part of the package: the step loop (src/quaystone/_stepper.c),
built against Python's stable ABI (3.11 on), so one wheel serves every
Python from 3.11; the rest of the package is in pyproject.toml.

The wheel's platform tag is the one the built extension honestly needs: on
Linux with glibc, manylinux_X_Y for the newest glibc symbol version it
binds (read from the ELF file's version needs); elsewhere setuptools' own.
The extension is built without debug information and without the
interpreter's run path, so that it holds no path of the machine that built
it and two builds from the same source give the same bytes.
"""

import re
import struct
import sys
import sysconfig
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.bdist_wheel import bdist_wheel
from setuptools.command.build_ext import build_ext

LIMITED_API = "cp311"
SHT_GNU_VERNEED = 0x6FFFFFFE


def glibc_needed(path: Path) -> tuple[int, int] | None:
    """The newest GLIBC_X.Y version the ELF file binds, or None."""
    data = path.read_bytes()
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:   # 64-bit little-endian
        return None
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum = struct.unpack_from("<HH", data, 0x3A)
    sections = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize)
                for i in range(shnum)]
    newest = None
    for _, kind, _, _, offset, _, link, info, _, _ in sections:
        if kind != SHT_GNU_VERNEED:
            continue
        strings = sections[link][4]
        entry = offset
        for _ in range(info):
            _, count, _, aux, following = struct.unpack_from("<HHIII", data, entry)
            at = entry + aux
            for _ in range(count):
                _, _, _, name, after = struct.unpack_from("<IHHII", data, at)
                text = data[strings + name:data.index(b"\0", strings + name)].decode()
                found = re.fullmatch(r"GLIBC_(\d+)\.(\d+)", text)
                if found:
                    version = (int(found[1]), int(found[2]))
                    newest = version if newest is None else max(newest, version)
                at += after
            entry += following
    return newest


class BuildExt(build_ext):
    def build_extensions(self) -> None:
        compiler = self.compiler
        if hasattr(compiler, "compiler_so"):
            compiler.compiler_so = [a for a in compiler.compiler_so if a != "-g"] + ["-g0"]
        if hasattr(compiler, "linker_so"):
            compiler.linker_so = [a for a in compiler.linker_so
                                  if not a.startswith(("-Wl,-rpath", "-L"))]
        super().build_extensions()


class BdistWheel(bdist_wheel):
    def finalize_options(self) -> None:
        self.py_limited_api = LIMITED_API
        super().finalize_options()

    def get_tag(self) -> tuple[str, str, str]:
        python, abi, plat = super().get_tag()
        machine = plat.removeprefix("linux_")
        if plat.startswith("linux_"):
            needs = [glibc_needed(p) for p in Path(self.bdist_dir).rglob("*.so")]
            known = [n for n in needs if n is not None]
            if known and len(known) == len(needs):
                major, minor = max(known)
                plat = f"manylinux_{major}_{minor}_{machine}"
        return python, abi, plat


windows = sys.platform == "win32"
setup(
    ext_modules=[Extension(
        "quaystone._stepper", ["src/quaystone/_stepper.c"], py_limited_api=True,
        extra_compile_args=[] if windows else ["-ffp-contract=off", "-fvisibility=hidden",
                                               "-Wall", "-Wextra", "-Werror"],
        libraries=[] if windows or sysconfig.get_platform().startswith("macosx") else ["dl"],
    )],
    cmdclass={"build_ext": BuildExt, "bdist_wheel": BdistWheel},
)
