"""The pages hold together: docs/variables.md is what the one table gives,
every page of docs/ is linked from the README, and every link between the
pages names a file that exists and, after a #, a heading it has."""

import os
import re
from pathlib import Path

import pytest

SOURCE = Path(os.environ.get("QUAYSTONE_SOURCE_DIR", Path(__file__).resolve().parents[2]))
PAGES = sorted([SOURCE / "README.md", SOURCE / "CHANGELOG.md", *(SOURCE / "docs").glob("*.md")])
LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")
FENCED = re.compile(r"^\s*```.*?^\s*```", re.M | re.S)
REGENERATE = "cmake --build build/release --target variables_page"


def test_variables_page_is_what_the_table_gives():
    generated = os.environ.get("QUAYSTONE_VARIABLES_PAGE")
    assert generated, "QUAYSTONE_VARIABLES_PAGE is not set: run this test through CTest"
    committed = (SOURCE / "docs" / "variables.md").read_text(encoding="utf-8")
    assert committed == Path(generated).read_text(encoding="utf-8"), (
        "docs/variables.md differs from what model/variables.py gives: regenerate it with "
        f"`{REGENERATE}` and commit it")


def slug(heading):
    """The anchor GitHub gives a heading: lower case, punctuation dropped,
    spaces to hyphens."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading.strip().lower())
    return re.sub(r"[^\w\- ]", "", text).replace(" ", "-")


def anchors(path):
    text = FENCED.sub("", path.read_text(encoding="utf-8"))
    seen, out = {}, set()
    for heading in re.findall(r"^#{1,6} (.+)$", text, re.M):
        base = slug(heading)
        n = seen.get(base, 0)
        seen[base] = n + 1
        out.add(base if n == 0 else f"{base}-{n}")
    return out


def links(path):
    text = FENCED.sub("", path.read_text(encoding="utf-8"))
    text = re.sub(r"`[^`\n]*`", "", text)
    return [t for t in LINK.findall(text) if not re.match(r"[a-z]+:", t)]


@pytest.mark.parametrize("page", PAGES, ids=lambda p: str(p.relative_to(SOURCE)))
def test_every_link_resolves(page):
    broken = []
    for target in links(page):
        file, _, anchor = target.partition("#")
        resolved = (page.parent / file).resolve() if file else page
        if not resolved.exists():
            broken.append(f"{target}: no such file")
        elif anchor and resolved.suffix == ".md" and anchor not in anchors(resolved):
            broken.append(f"{target}: no such heading in {resolved.name}")
    assert not broken, f"{page.relative_to(SOURCE)}: " + "; ".join(broken)


def test_every_page_is_linked_from_the_readme():
    linked = {(SOURCE / t.partition("#")[0]).resolve() for t in links(SOURCE / "README.md")}
    missing = [p.name for p in (SOURCE / "docs").glob("*.md") if p.resolve() not in linked]
    assert not missing, f"pages of docs/ the README does not link: {missing}"
