#!/usr/bin/env python3
"""Take the sources of one FMI library from the build, for an FMU's sources/.

    fmu_sources.py --build-dir BUILD --target TARGET --compiler CXX
        --model-identifier ID --output DIR
        [--fmi2-description IN.xml --fmi2-description-output OUT.xml]

What the library is built from comes from the build itself, never from a
list kept by hand: CMake's file API (the code model of BUILD) names the
target's sources and those of every library it links, each with its compile
group (language standard, definitions, include folders, options); the
compiler's own dependency scan (-MM) names the headers each source includes,
the generated tables among them. Every file is laid out under DIR/sources/ by
its path below the include folder that holds it (the tree's src/ or a
generated folder), so that sources/ is the one include folder; a file under
none of them, or two files with one path, stop the packaging.

DIR gets sources/ with those files and sources/buildDescription.xml (FMI
3.0's build description: one SourceFileSet per set of compile options, C++17,
the definitions and the options that bear on the binary's bits or its
interface; warnings and path maps are left out, and an option this script
does not know stops it, so that nothing that matters is lost silently).
With --fmi2-description, the FMI 2.0 model description is written again
with the SourceFiles list of its CoSimulation element (the GUID stays: it
covers the model, not the list of the code's files).

Every output is a function of the build's files alone, in sorted order, so
two builds of one commit give the same bytes.
"""

import argparse
import glob
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
from xml.sax.saxutils import escape, quoteattr

LIBRARY_TYPES = ("STATIC_LIBRARY", "SHARED_LIBRARY", "OBJECT_LIBRARY")
# Options that bear on the bits, the interface or the code generated: kept.
KEPT = [r"-O[0-3s]", r"-ffp-contract=\w+", r"-fno-fast-math", r"-fno-exceptions", r"-fno-rtti",
        r"-fvisibility=\w+", r"-fvisibility-inlines-hidden", r"-fPIC", r"-m[\w=.-]+"]
# Options that do not: warnings, debug information, paths in the binary, the
# language standard (the build description's language says it).
DROPPED = [r"-W[\w=-]*", r"-g\w*", r"-ffile-prefix-map=.*", r"-fdiagnostics-color(=\w+)?",
           r"-std=[\w+]+"]


def fail(message):
    sys.exit(f"fmu_sources.py: {message}")


def code_model(build_dir):
    reply = os.path.join(build_dir, ".cmake", "api", "v1", "reply")
    indexes = sorted(glob.glob(os.path.join(reply, "index-*.json")))
    if not indexes:
        fail(f"no CMake file-API reply in {reply}: configure the build again")
    with open(indexes[-1], encoding="utf-8") as f:
        index = json.load(f)
    model = next((o for o in index["objects"] if o["kind"] == "codemodel"), None)
    if model is None:
        fail("the file-API reply has no code model")
    with open(os.path.join(reply, model["jsonFile"]), encoding="utf-8") as f:
        codemodel = json.load(f)
    targets = {}
    for entry in codemodel["configurations"][0]["targets"]:
        with open(os.path.join(reply, entry["jsonFile"]), encoding="utf-8") as f:
            targets[entry["id"]] = json.load(f)
    return codemodel["paths"]["source"], targets


def closure(targets, name):
    """The target and every library it depends on, by id, in sorted order."""
    start = next((i for i, t in targets.items() if t["name"] == name), None)
    if start is None:
        fail(f"the build has no target {name}")
    seen, todo = set(), [start]
    while todo:
        ident = todo.pop()
        if ident in seen or targets[ident]["type"] not in LIBRARY_TYPES:
            continue
        seen.add(ident)
        todo += [d["id"] for d in targets[ident].get("dependencies", [])]
    return sorted(seen, key=lambda i: targets[i]["name"])


def split_options(target, group):
    """(definitions, kept options) of a compile group."""
    definitions = [d["define"] for d in group.get("defines", [])]
    options = []
    for fragment in group.get("compileCommandFragments", []):
        for option in shlex.split(fragment["fragment"]):
            if option.startswith("-D"):
                definitions.append(option[2:])
            elif any(re.fullmatch(p, option) for p in KEPT):
                options.append(option)
            elif not any(re.fullmatch(p, option) for p in DROPPED):
                fail(f"{target['name']}: the compile option {option!r} is neither one the "
                     "binary needs nor one it may go without: add it to KEPT or DROPPED")
    # CMake's own symbol for building a shared library names nothing here.
    own = f"{target['name']}_EXPORTS"
    return tuple(sorted(set(d for d in definitions if d != own))), tuple(options)


def headers_of(compiler, source, group):
    """The headers the source includes, as the compiler finds them."""
    command = [compiler, f"-std=c++{group['languageStandard']['standard']}", "-MM", source]
    command += [f"-I{i['path']}" for i in group.get("includes", [])]
    command += [f"-D{d['define']}" for d in group.get("defines", [])]
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        fail(f"the dependency scan of {source} failed:\n{done.stderr}")
    words = done.stdout.replace("\\\n", " ").split(":", 1)[1].split()
    return [os.path.realpath(w) for w in words if os.path.realpath(w) != os.path.realpath(source)]


def place(path, roots):
    """The path below sources/: below the deepest include folder holding it."""
    holders = [r for r in roots if path.startswith(r + os.sep)]
    if not holders:
        fail(f"{path} lies in no include folder of the build, so sources/ cannot hold it")
    return os.path.relpath(path, max(holders, key=len)).replace(os.sep, "/")


def collect(source_root, targets, ids, compiler):
    """{name below sources/: file}, and the source sets as
    [(language standard, definitions, options, [names])]."""
    files, sets = {}, {}
    for ident in ids:
        target = targets[ident]
        groups = target.get("compileGroups", [])
        roots = sorted({os.path.realpath(i["path"]) for g in groups for i in g.get("includes", [])})
        for source in target["sources"]:
            if "compileGroupIndex" not in source:
                continue
            group = groups[source["compileGroupIndex"]]
            if group["language"] != "CXX":
                fail(f"{source['path']}: only C++ sources are packed")
            path = os.path.realpath(os.path.join(source_root, source["path"]))
            key = (group["languageStandard"]["standard"], *split_options(target, group))
            for file in [path, *headers_of(compiler, path, group)]:
                name = place(file, roots)
                if files.setdefault(name, file) != file:
                    fail(f"sources/{name} would be both {files[name]} and {file}")
            sets.setdefault(key, []).append(place(path, roots))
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
    ap.add_argument("--target", required=True)
    ap.add_argument("--compiler", required=True)
    ap.add_argument("--model-identifier", required=True)
    ap.add_argument("--output", required=True)
    ap.add_argument("--fmi2-description")
    ap.add_argument("--fmi2-description-output")
    args = ap.parse_args()
    source_root, targets = code_model(args.build_dir)
    files, sets = collect(source_root, targets, closure(targets, args.target), args.compiler)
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
