"""The wide loop's file as built: it must leave nothing for the rest of the
library to link against but its two functions (an inline function it
instantiated, built with AVX2, could otherwise stand in for the baseline
build's copy and fault on a CPU without AVX2), it must hold 256-bit code, and
no FMI library may hold a fused multiply-add.

    check_wide_build.py NM OBJDUMP ARCHIVE LIBRARY...

ARCHIVE is the fast room's static library, LIBRARY each FMI version's.
Prints one line per check and ends with "N passed, N failed".
"""
import re
import subprocess
import sys

MEMBER = "fast_wide.cpp.o"
EXPORTED = {"quaystone::fastWideLoopBuilt()", "quaystone::fastWideSubSteps("}
FMA = re.compile(r"\bv?f(n?)m(add|sub|addsub|subadd)\d*[ps][sd]\b")


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def main(nm, objdump, archive, libraries):
    results = []

    def report(ok, name, detail=""):
        results.append(ok)
        print(f"{'ok  ' if ok else 'FAIL'} {name}{': ' + detail if detail else ''}")

    symbols = []
    for line in run(nm, "-A", "-C", "--defined-only", archive).splitlines():
        found = re.match(r"^.*:(?P<member>[^:]+):[0-9a-fA-F]* (?P<kind>\S) (?P<name>.*)$", line)
        if found and found["member"] == MEMBER:
            symbols.append((found["kind"], found["name"]))
    weak = [f"{kind} {name}" for kind, name in symbols if kind in "WwVvu"]
    outside = [f"{kind} {name}" for kind, name in symbols
               if kind.isupper() and kind not in "WV" and not any(name.startswith(e) for e in EXPORTED)]
    report(bool(symbols) and not outside and not weak,
           f"{MEMBER} defines only its two functions", "; ".join(outside + weak))

    # the member's part of the disassembly: from its header to the next one's
    sections = re.split(r"^(\S+):\s+file format .*$", run(objdump, "-d", archive), flags=re.M)
    member = dict(zip(sections[1::2], sections[2::2])).get(MEMBER, "")
    report("%ymm" in member, f"{MEMBER} holds 256-bit code")

    for library in libraries:
        found = sorted({m.group(0) for m in FMA.finditer(run(objdump, "-d", "--no-show-raw-insn", library))})
        report(not found, f"no fused multiply-add in {library}", ", ".join(found))

    failed = results.count(False)
    print(f"{len(results) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]))
