"""run_snippets.py keeps its own rules: on a page that breaks each of them
once it reports every break and fails; on a good page it runs every run
block in order in one scratch directory, checks the check blocks, runs their
bounded forms, writes nothing into the source tree, and passes."""

import subprocess
import sys
import textwrap
from pathlib import Path

RUNNER = Path(__file__).resolve().parent / "run_snippets.py"
VENV = Path(sys.executable).resolve().parents[1]
FENCE = "```"


def page(text):
    return textwrap.dedent(text).replace("~~~", FENCE)


def tree(tmp_path, text):
    source = tmp_path / "source"
    (source / "scripts").mkdir(parents=True)
    (source / "scripts" / "tool.sh").write_text("echo tool\n")
    (source / ".gitignore").write_text("/build/\n/out/\n")
    (source / "out").mkdir()
    (source / "page.md").write_text(page(text))
    build = tmp_path / "build"
    build.mkdir()
    (build / "Model.fmu").write_text("not a real FMU")
    return source, build


def run(tmp_path, text):
    source, build = tree(tmp_path, text)
    return subprocess.run([sys.executable, str(RUNNER), "--source", str(source),
                           "--build", str(build), "--venv", str(VENV),
                           "--work", str(tmp_path / "work"), "page.md"],
                          capture_output=True, text=True, timeout=120)


GOOD = """\
    <!-- snippets run at the top of a clone -->

    A run block writes a file that a later one reads:

    ~~~sh run
    ls build/release/Model.fmu scripts/tool.sh > listing.txt
    mkdir out && touch out/written
    ~~~

    - an indented one, in a list:

      ~~~python run
      assert open("listing.txt").read().split() == ["build/release/Model.fmu", "scripts/tool.sh"]
      ~~~

    <!-- not run: a long one; bounded: test -e listing.txt && touch bounded-ran -->
    ~~~sh check
    scripts/tool.sh --for-hours build/release/Model.fmu
    ~~~

    <!-- not run: a master that is not here -->
    ~~~python check
    import some_master
    some_master.simulate("build/release/Model.fmu")
    ~~~

    ~~~sh run
    test -e bounded-ran
    ~~~

    ~~~toml
    data = "is left alone"
    ~~~
"""

BAD = """\
    ~~~sh
    echo unmarked
    ~~~

    ~~~python check
    print("no reason given")
    ~~~

    ~~~sh run
    exit 3
    ~~~

    <!-- not run: names a file that is gone -->
    ~~~sh check
    scripts/gone.sh build/release/Gone.fmu
    ~~~

    <!-- not run: does not compile -->
    ~~~python check
    def broken(:
    ~~~

    <!-- not run: its bounded form fails; bounded: false -->
    ~~~bash check
    echo fine
    ~~~
"""


def test_a_good_page_passes_with_its_counts(tmp_path):
    result = run(tmp_path, GOOD)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "page.md: blocks run 3, checked only 2 (by a bounded form 1)" in result.stdout
    # Nothing lands in the source tree, not even in an output folder it has.
    assert not (tmp_path / "source" / "listing.txt").exists()
    assert not (tmp_path / "source" / "out" / "written").exists()


ANYWHERE = """\
    A page without the clone's marker sees the documented FMU paths only:

    ~~~sh run
    test -e build/release/Model.fmu && test ! -e scripts && test ! -e page.md
    ~~~

    <!-- not run: a tool of the source tree, named as in a clone -->
    ~~~sh check
    scripts/tool.sh build/release/Model.fmu
    ~~~
"""


def test_a_page_runs_where_only_the_fmu_paths_are(tmp_path):
    result = run(tmp_path, ANYWHERE)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "page.md: blocks run 1, checked only 1 (by a bounded form 0)" in result.stdout


def test_a_bad_page_reports_every_break(tmp_path):
    result = run(tmp_path, BAD)
    assert result.returncode == 1
    errors = result.stderr
    for expected in ["page.md:1: a sh block marked neither run nor check",
                     "page.md:5: a check block without <!-- not run: REASON -->",
                     "page.md:9: exit 3",
                     "page.md:14: no such file: scripts/gone.sh",
                     "page.md:14: no such file: build/release/Gone.fmu",
                     "page.md:19: ",
                     "page.md:24: the bounded form exits 1: false"]:
        assert expected in errors, expected + "\n" + errors
    assert "SyntaxError" in errors or "invalid syntax" in errors
