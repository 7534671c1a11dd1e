#!/usr/bin/env python3
"""Take the sources of one FMI library from the build, for an FMU's sources/.

    fmu_sources.py --build-dir BUILD --targets TARGET [TARGET ...] --compiler CXX
        --model-identifier ID --output DIR
        [--fmi2-description IN.xml --fmi2-description-output OUT.xml]

What the library is built from comes from the build itself, never from a
list kept by hand: TARGETs are the library and every library it links (the
build lists them from the targets' link libraries), and the compilation
database that CMake writes (BUILD/compile_commands.json) gives each of their
sources with its exact compile command (language standard, definitions,
include folders, options); the compiler's own dependency scan (-MM) names
the headers each source includes, the generated tables among them. Every
file is laid out under DIR/sources/ by its path below the include folder
that holds it (the tree's src/ or a generated folder), so that sources/ is
the one include folder; a file under none of them, or two files with one
path, stop the packaging.

DIR gets sources/ with those files and sources/buildDescription.xml (FMI
3.0's build description: one SourceFileSet per set of compile options, the
definitions and the options that bear on the binary's bits or its
interface; warnings and path maps are left out, and an option this script
does not know stops it, so that nothing that matters is lost silently; a
file compiled with options of its own gets a set of its own). With
--fmi2-description, the FMI 2.0 model description is written again with the
SourceFiles list of its CoSimulation element (the GUID stays: it covers the
model, not the list of the code's files).

Every output is a function of the build's files alone, in sorted order, so
two builds of one commit give the same bytes.
"""

import argparse
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
from xml.sax.saxutils import quoteattr

# Options that bear on the bits, the interface or the code generated: kept.
KEPT = [r"-O[0-3s]", r"-ffp-contract=\w+", r"-fno-fast-math", r"-fno-exceptions", r"-fno-rtti",
        r"-fvisibility=\w+", r"-fvisibility-inlines-hidden", r"-fPIC", r"-m[\w=.-]+"]
# Options that do not: warnings, debug information, paths in the binary, the
# language standard (the build description's language says it).
DROPPED = [r"-W[\w=-]*", r"-g\w*", r"-ffile-prefix-map=.*", r"-fdiagnostics-color(=\w+)?",
           r"-std=[\w+]+"]


def fail(message):
    sys.exit(f"fmu_sources.py: {message}")


def compile_commands(build_dir, targets):
    """{target: [(source, arguments)]}, from the compilation database: each
    object lies in CMakeFiles/<target>.dir/ of its folder."""
    path = os.path.join(build_dir, "compile_commands.json")
    if not os.path.isfile(path):
        fail(f"no {path}: the build writes it (CMAKE_EXPORT_COMPILE_COMMANDS)")
    with open(path, encoding="utf-8") as f:
        entries = json.load(f)
    found = {t: [] for t in targets}
    for entry in entries:
        words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
        output = words[words.index("-o") + 1] if "-o" in words else ""
        match = re.search(r"CMakeFiles/([^/]+)\.dir/", output.replace(os.sep, "/"))
        if match and match.group(1) in found:
            source = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
            found[match.group(1)].append((source, words[1:]))
    # A room of headers alone has no source; the library itself must have one.
    if not any(found.values()):
        fail(f"the compilation database has no source of {', '.join(targets)}")
    return found


def parse(target, source, arguments):
    """(standard, definitions, options, include folders) of one compile command."""
    definitions, options, includes, standard = [], [], [], None
    words = iter(arguments)
    for word in words:
        if word in ("-o", "-MT", "-MF", "-MQ"):
            next(words)
        elif word in ("-c", "-MD", "-MMD") or os.path.realpath(word) == source:
            continue
        elif word in ("-I", "-isystem"):
            includes.append(os.path.realpath(next(words)))
        elif word.startswith(("-I", "-isystem")):
            includes.append(os.path.realpath(word[2:] if word.startswith("-I") else word[8:]))
        elif word.startswith("-D"):
            definitions.append(word[2:])
        elif word.startswith("-std="):
            standard = re.sub(r"^(gnu|c)\+\+", "", word[5:])
        elif any(re.fullmatch(p, word) for p in KEPT):
            options.append(word)
        elif not any(re.fullmatch(p, word) for p in DROPPED):
            fail(f"{target}: the compile option {word!r} of {source} is neither one the binary "
                 "needs nor one it may go without: add it to KEPT or DROPPED")
    if standard is None:
        fail(f"{target}: {source} is compiled without a language standard")
    # CMake's own symbol for building a shared library names nothing here.
    own = f"{target}_EXPORTS"
    return (standard, tuple(sorted(set(d for d in definitions if d != own))), tuple(options),
            includes)


def headers_of(compiler, source, standard, includes, definitions):
    """The headers the source includes, as the compiler finds them."""
    command = [compiler, f"-std=c++{standard}", "-MM", source]
    command += [f"-I{i}" for i in includes] + [f"-D{d}" for d in definitions]
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        fail(f"the dependency scan of {source} failed:\n{done.stderr}")
    words = done.stdout.replace("\\\n", " ").split(":", 1)[1].split()
    return [os.path.realpath(w) for w in words if os.path.realpath(w) != source]


def place(path, roots):
    """The path below sources/: below the deepest include folder holding it."""
    holders = [r for r in roots if path.startswith(r + os.sep)]
    if not holders:
        fail(f"{path} lies in no include folder of the build, so sources/ cannot hold it")
    return os.path.relpath(path, max(holders, key=len)).replace(os.sep, "/")


def collect(commands, compiler):
    """{name below sources/: file}, and the source sets as
    [(language standard, definitions, options, [names])]."""
    files, sets = {}, {}
    for target in sorted(commands):
        for source, arguments in commands[target]:
            standard, definitions, options, includes = parse(target, source, arguments)
            roots = sorted(set(includes))
            for file in [source, *headers_of(compiler, source, standard, includes, definitions)]:
                name = place(file, roots)
                if files.setdefault(name, file) != file:
                    fail(f"sources/{name} would be both {files[name]} and {file}")
            sets.setdefault((standard, definitions, options), []).append(place(source, roots))
    return files, [(*key, sorted(names)) for key, names in sorted(sets.items())]


def build_description(identifier, sets):
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<fmiBuildDescription fmiVersion="3.0">',
             f"  <BuildConfiguration modelIdentifier={quoteattr(identifier)}"
             ' description="The library of the binaries; every option listed bears on its bits'
             ' or its interface (no fused multiply-add, no fast-math, hidden symbols)">']
    for standard, definitions, options, names in sets:
        lines.append(f'    <SourceFileSet language="C++{standard}"'
                     f" compilerOptions={quoteattr(' '.join(options))}>")
        lines += [f"      <SourceFile name={quoteattr(n)}/>" for n in names]
        for definition in definitions:
            name, _, value = definition.partition("=")
            value_attr = f" value={quoteattr(value)}" if value else ""
            lines.append(f"      <PreprocessorDefinition name={quoteattr(name)}{value_attr}/>")
        lines.append('      <IncludeDirectory name="."/>')
        lines.append("    </SourceFileSet>")
    lines += ["  </BuildConfiguration>", "</fmiBuildDescription>", ""]
    return "\n".join(lines)


def with_source_files(description, names):
    """The FMI 2.0 description with a SourceFiles list in CoSimulation."""
    match = re.search(r"(<CoSimulation\b[^>]*?)\s*/>", description)
    if match is None:
        fail("the FMI 2.0 description has no empty CoSimulation element")
    files = "".join(f"\n      <File name={quoteattr(n)}/>" for n in names)
    element = f"{match.group(1)}>\n    <SourceFiles>{files}\n    </SourceFiles>\n  </CoSimulation>"
    return description[:match.start()] + element + description[match.end():]


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build-dir", required=True)
    ap.add_argument("--targets", required=True, nargs="+")
    ap.add_argument("--compiler", required=True)
    ap.add_argument("--model-identifier", required=True)
    ap.add_argument("--output", required=True)
    ap.add_argument("--fmi2-description")
    ap.add_argument("--fmi2-description-output")
    args = ap.parse_args()
    files, sets = collect(compile_commands(args.build_dir, args.targets), args.compiler)
    sources = os.path.join(args.output, "sources")
    shutil.rmtree(sources, ignore_errors=True)
    for name, path in sorted(files.items()):
        os.makedirs(os.path.dirname(os.path.join(sources, name)), exist_ok=True)
        shutil.copyfile(path, os.path.join(sources, name))
    write(os.path.join(sources, "buildDescription.xml"), build_description(args.model_identifier, sets))
    if args.fmi2_description:
        with open(args.fmi2_description, encoding="utf-8") as f:
            description = f.read()
        names = sorted(n for _, _, _, group in sets for n in group)
        write(args.fmi2_description_output, with_source_files(description, names))
    # The list of what sources/ holds, for the archive writer.
    write(os.path.join(args.output, "sources.txt"),
          "".join(f"{n}\n" for n in sorted([*files, "buildDescription.xml"])))


if __name__ == "__main__":
    main()
