#!/usr/bin/env python3
"""Runs the commands and code of the documentation against the built FMUs.

    run_snippets.py --source DIR --build DIR --venv DIR --work DIR PAGE [PAGE ...]

The convention, for every fenced block of `sh`, `bash`, `console` or `python`
in README.md, CHANGELOG.md and docs/*.md (the word after the language in the
opening fence):

    ```sh run        ```python run
        Run as written; it must exit with 0.
    ```sh check      ```python check
        Not run here. The line right before the block says why, in a comment
            <!-- not run: REASON -->
        or, where a shorter form of the same work can run,
            <!-- not run: REASON; bounded: COMMAND -->
        and COMMAND (one shell line) runs instead. A check block is checked as
        far as it can be: Python compiles; a shell block passes `bash -n`; every
        path in it of the source tree, build/release or build/venv exists.

A block of these languages with neither word fails the page, so no command
escapes; other blocks (toml, plain text) are data and stay as they are.

Every page runs in a scratch directory of its own, its blocks in page order
in that one directory, so a later block may read what an earlier one wrote.
The directory holds nothing but the FMU paths the docs use: build/ with links
release (the build tree) and venv, so build/release/Quaystone.fmu reads as
the docs write it, from any directory a user puts those files in. A page
that says

    <!-- snippets run at the top of a clone -->

gets the top of a clone instead: a link to each top-level entry of the
source tree as well (but the outputs .gitignore names, so that nothing is
written into the tree). build/venv/bin comes first on PATH. Shell blocks run
in bash with -euo pipefail, Python blocks in the venv's interpreter.
"""

import argparse
import glob
import os
import re
import shlex
import shutil
import subprocess
import sys
import time

LANGUAGES = {"sh", "bash", "console", "python"}
TIMEOUT = 240
FENCE = re.compile(r"^(\s*)```(\S*)(.*)$")
IN_A_CLONE = "<!-- snippets run at the top of a clone -->"
NOT_RUN = re.compile(r"^<!-- not run: (.+?)(?:; bounded: (.+?))? -->$")
# A word that names a file: a relative path with at least one slash.
PATH_WORD = re.compile(r"^[\w.][\w.+-]*(/[\w.+\-*]+)+/?$")


class Block:
    def __init__(self, page, line, language, mode, text, note):
        self.page, self.line, self.language, self.mode = page, line, language, mode
        self.text, self.note = text, note

    def where(self):
        return f"{self.page}:{self.line}"


def blocks_of(page, text):
    """Every fenced block of the page with its mode, and the errors of the
    convention (unmarked blocks, a check block without its reason)."""
    found, errors = [], []
    lines = text.splitlines()
    i = 0
    while i < len(lines):
        match = FENCE.match(lines[i])
        if not match:
            i += 1
            continue
        indent, language, rest = len(match.group(1)), match.group(2), match.group(3).split()
        start = i
        i += 1
        body = []
        while i < len(lines) and lines[i].strip() != "```":
            body.append(lines[i][indent:])
            i += 1
        i += 1
        if language not in LANGUAGES:
            continue
        mode = rest[0] if rest else ""
        note = NOT_RUN.match(lines[start - 1].strip()) if start > 0 else None
        if mode not in ("run", "check"):
            errors.append(f"{page}:{start + 1}: a {language} block marked neither run nor check")
            continue
        if mode == "check" and note is None:
            errors.append(f"{page}:{start + 1}: a check block without <!-- not run: REASON --> "
                          "on the line before it")
            continue
        found.append(Block(page, start + 1, language, mode, "\n".join(body) + "\n", note))
    return found, errors


def ignored_tops(source):
    """The top-level outputs .gitignore names (/build/, /dist/, ...): the
    blocks write their own, never into the source tree's."""
    try:
        with open(os.path.join(source, ".gitignore")) as f:
            return {line.strip().strip("/") for line in f if line.startswith("/")}
    except FileNotFoundError:
        return set()


def scratch(work, source, build, venv, clone):
    """A fresh directory with the documented FMU paths; with `clone`, one
    standing in for the top of a clone."""
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "build"))
    skipped = ignored_tops(source) | {"build", ".git"}
    for entry in sorted(os.listdir(source)) if clone else ():
        if entry in skipped:
            continue
        os.symlink(os.path.join(source, entry), os.path.join(work, entry))
    os.symlink(build, os.path.join(work, "build", "release"))
    os.symlink(venv, os.path.join(work, "build", "venv"))


def environment(venv):
    env = dict(os.environ)
    env["PATH"] = os.path.join(venv, "bin") + os.pathsep + env.get("PATH", "")
    env["MPLBACKEND"] = "Agg"
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    env.pop("PYTHONPATH", None)
    return env


def execute(command, work, env):
    started = time.monotonic()
    try:
        run = subprocess.run(command, cwd=work, env=env, capture_output=True, text=True,
                             timeout=TIMEOUT)
        output, code = run.stdout + run.stderr, run.returncode
    except subprocess.TimeoutExpired as e:
        output, code = f"{e.stdout or ''}{e.stderr or ''}\ntimed out after {TIMEOUT} s", -1
    return code, output, time.monotonic() - started


def run_block(block, work, env, venv):
    if block.language == "python":
        command = [os.path.join(venv, "bin", "python"), "-c", block.text]
    else:
        command = ["bash", "-euo", "pipefail", "-c", block.text]
    return execute(command, work, env)


def path_words(block):
    """The relative paths a block names: shell words, or Python strings."""
    if block.language == "python":
        words = re.findall(r"""["']([^"'\s]+)["']""", block.text)
    else:
        try:
            words = shlex.split(block.text, comments=True)
        except ValueError:
            words = block.text.split()
    for word in words:
        word = word.split("=", 1)[-1] if "=" in word and not word.startswith("-") else word
        if "$" in word or "<" in word or word.startswith("/"):
            continue
        if PATH_WORD.match(word):
            yield word.rstrip("/")


def missing_paths(block, work, source):
    """Paths of the source tree, build/release or build/venv that do not exist.
    Other build trees (build/fuzz, build/windows) are made by other workflows."""
    tops = set(os.listdir(source)) - ignored_tops(source) - {"build"}
    missing = []
    for word in path_words(block):
        first = word.split("/")[0]
        if first in tops:
            where = source
        elif word.startswith(("build/release/", "build/venv/")):
            where = work
        else:
            continue
        if not any(os.path.lexists(p) for p in expand(os.path.join(where, word))):
            missing.append(word)
    return missing


def expand(path):
    return glob.glob(path) if "*" in path else [path]


def check_block(block, work, env, source):
    """Check a block that is not run: its syntax and the paths it names."""
    problems = []
    if block.language == "python":
        try:
            compile(block.text, block.where(), "exec")
        except SyntaxError as e:
            problems.append(f"SyntaxError: {e}")
    else:
        code, output, _ = execute(["bash", "-n", "-c", block.text], work, env)
        if code != 0:
            problems.append(output)
    problems += [f"no such file: {p}" for p in missing_paths(block, work, source)]
    return problems


def run_page(page, args):
    path = os.path.join(args.source, page)
    with open(path, encoding="utf-8") as f:
        text = f.read()
    found, errors = blocks_of(page, text)
    work = os.path.join(args.work, re.sub(r"[^\w.-]", "_", page))
    scratch(work, args.source, args.build, args.venv, IN_A_CLONE in text)
    env = environment(args.venv)
    counts = {"run": 0, "checked": 0, "bounded": 0}
    for block in found:
        if block.mode == "run":
            code, output, seconds = run_block(block, work, env, args.venv)
            counts["run"] += 1
            print(f"run      {block.where()} {block.language}: exit {code}, {seconds:.1f} s")
            if code != 0:
                errors.append(f"{block.where()}: exit {code}\n{block.text}\n--- output ---\n"
                              f"{output[-4000:]}")
            continue
        reason, bounded = block.note.group(1), block.note.group(2)
        problems = check_block(block, work, env, args.source)
        counts["checked"] += 1
        print(f"checked  {block.where()} {block.language}: not run: {reason}")
        errors += [f"{block.where()}: {p}" for p in problems]
        if bounded:
            code, output, seconds = execute(["bash", "-euo", "pipefail", "-c", bounded], work, env)
            counts["bounded"] += 1
            print(f"bounded  {block.where()}: {bounded}: exit {code}, {seconds:.1f} s")
            if code != 0:
                errors.append(f"{block.where()}: the bounded form exits {code}: {bounded}\n"
                              f"--- output ---\n{output[-4000:]}")
    print(f"{page}: blocks run {counts['run']}, checked only {counts['checked']} "
          f"(by a bounded form {counts['bounded']})")
    return errors


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--source", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--venv", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("pages", nargs="+", help="pages relative to the source tree")
    args = ap.parse_args()
    errors = []
    for page in args.pages:
        errors += run_page(page, args)
    for e in errors:
        print("FAILED " + e, file=sys.stderr)
    sys.exit(1 if errors else 0)


if __name__ == "__main__":
    main()
