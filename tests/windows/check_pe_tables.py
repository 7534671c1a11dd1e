#!/usr/bin/env python3
"""Check the export and import tables of the Windows DLL.

    check_pe_tables.py --objdump x86_64-w64-mingw32-objdump [--fmi 2] Quaystone.dll

The DLL must export exactly the FMI functions of its version (the 25
prefixed FMI 1.0 ones, or the 34 FMI 2.0 co-simulation ones), import only from DLLs that
every 64-bit Windows has (the mingw C and C++ runtime support is linked in),
and carry no link time stamp, so that two builds give the same bytes.
"""

import argparse
import re
import subprocess
import sys

EXPORTS = {"Quaystone_" + name for name in (
    "fmiGetTypesPlatform", "fmiGetVersion", "fmiInstantiateSlave", "fmiFreeSlaveInstance",
    "fmiSetDebugLogging",
    "fmiInitializeSlave", "fmiResetSlave", "fmiDoStep", "fmiTerminateSlave", "fmiCancelStep",
    "fmiGetStatus", "fmiGetRealStatus", "fmiGetIntegerStatus", "fmiGetBooleanStatus",
    "fmiGetStringStatus",
    "fmiSetRealInputDerivatives", "fmiGetRealOutputDerivatives",
    "fmiGetReal", "fmiGetInteger", "fmiGetBoolean", "fmiGetString",
    "fmiSetReal", "fmiSetInteger", "fmiSetBoolean", "fmiSetString")}

EXPORTS_FMI2 = {"fmi2" + name for name in (
    "GetTypesPlatform", "GetVersion", "SetDebugLogging", "Instantiate", "FreeInstance",
    "SetupExperiment", "EnterInitializationMode", "ExitInitializationMode", "Terminate", "Reset",
    "GetReal", "GetInteger", "GetBoolean", "GetString",
    "SetReal", "SetInteger", "SetBoolean", "SetString",
    "GetFMUstate", "SetFMUstate", "FreeFMUstate", "SerializedFMUstateSize", "SerializeFMUstate",
    "DeSerializeFMUstate", "GetDirectionalDerivative",
    "SetRealInputDerivatives", "GetRealOutputDerivatives", "DoStep", "CancelStep",
    "GetStatus", "GetRealStatus", "GetIntegerStatus", "GetBooleanStatus", "GetStringStatus")}

# Part of every Windows: the kernel and the system C runtime (msvcrt, or the
# universal CRT through its api sets).
SYSTEM_DLL = re.compile(r"^(kernel32|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+)\.dll$", re.I)


def tables(objdump, dll):
    text = subprocess.run([objdump, "-p", dll], check=True, capture_output=True,
                          text=True).stdout
    imports = re.findall(r"^\s*DLL Name:\s*(\S+)\s*$", text, re.M)
    exports = []
    in_names = False
    for line in text.splitlines():
        if line.startswith("[Ordinal/Name Pointer] Table"):
            in_names = True
        elif in_names:
            m = re.match(r"^\s*\[\s*\d+\]\s+(\S+)\s*$", line)
            if not m:
                break
            exports.append(m.group(1))
    return exports, imports


def link_stamp(dll):
    """TimeDateStamp of the COFF file header."""
    with open(dll, "rb") as f:
        image = f.read(4096)
    pe = int.from_bytes(image[0x3C:0x40], "little")
    if image[pe:pe + 4] != b"PE\0\0":
        sys.exit(f"{dll}: not a PE image")
    return int.from_bytes(image[pe + 8:pe + 12], "little")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--fmi", choices=["1", "2"], default="1")
    parser.add_argument("dll")
    args = parser.parse_args()
    expected = EXPORTS_FMI2 if args.fmi == "2" else EXPORTS
    exports, imports = tables(args.objdump, args.dll)
    stamp = link_stamp(args.dll)

    faults = []
    if len(exports) != len(set(exports)):
        faults.append(f"exported more than once: {sorted(e for e in set(exports) if exports.count(e) > 1)}")
    extra = sorted(set(exports) - expected)
    missing = sorted(expected - set(exports))
    if extra:
        faults.append(f"{len(extra)} unexpected exports, e.g. {extra[:10]}")
    if missing:
        faults.append(f"missing exports: {missing}")
    foreign = [d for d in imports if not SYSTEM_DLL.match(d)]
    if foreign:
        faults.append(f"imports from DLLs Windows does not ship: {foreign}")
    if stamp != 0:
        faults.append(f"link time stamp {stamp:#x} in the file header")

    print(f"{len(exports)} exports; imports from {', '.join(imports) or 'nothing'}")
    for f in faults:
        print("FAIL:", f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
