#!/usr/bin/env python3
"""Write an FMU's documentation/index.html and its icon.

    fmu_documentation.py --description modelDescription.xml --fmu NAME
        --page docs/PAGE.md --rules docs/testing.md --rules-begin MARK --rules-end MARK
        --version X.Y.Z --binary NAME=PATH [--binary ...] [--sources]
        --html OUT.html --icon OUT.png --icon-style observer|vessel

The page says what the FMU is (its description and the first paragraph of
its page in docs/), lists every variable of the model description with its
value reference, causality, type, unit and start value, gives the rules of
bad input of its FMI version as docs/testing.md has them (the paragraph
before the table and the table itself), the version, the SHA-256 of every
binary and, for a source FMU, how to build from sources/. The icon is drawn
with matplotlib (Agg, no text, no time stamp in the PNG), so both files are
functions of their inputs alone and two builds give the same bytes.
"""

import argparse
import hashlib
import html
import re
import xml.etree.ElementTree as ET

STYLE = """body { font-family: sans-serif; max-width: 70em; margin: 2em auto; padding: 0 1em; }
table { border-collapse: collapse; font-size: 90%; }
th, td { border: 1px solid #bbb; padding: 0.2em 0.5em; text-align: left; vertical-align: top; }
th { background: #eef; } code { font-size: 95%; }"""


def inline(markdown):
    """A line of the docs' Markdown as HTML: code, bold, links as their text."""
    parts = re.split(r"(`[^`]*`)", markdown)
    out = []
    for part in parts:
        if part.startswith("`") and part.endswith("`") and len(part) > 1:
            out.append(f"<code>{html.escape(part[1:-1])}</code>")
            continue
        text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", part)
        text = html.escape(text)
        out.append(re.sub(r"\*\*([^*]+)\*\*", r"<b>\1</b>", text))
    return "".join(out)


def first_paragraph(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    body, started = [], False
    for line in lines:
        if line.startswith("# "):
            started = True
            continue
        if not started:
            continue
        if not line.strip():
            if body:
                break
            continue
        body.append(line.strip())
    return " ".join(body)


def rules(path, begin, end):
    """The paragraph before the table and the table's rows (lists of cells)."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith(begin))
    stop = next(i for i in range(start, len(lines)) if lines[i].startswith(end))
    paragraph, k = [], start - 1
    while k >= 0 and not lines[k].strip():
        k -= 1
    while k >= 0 and lines[k].strip() and not lines[k].startswith(("<!--", "|", "#")):
        paragraph.insert(0, lines[k].strip())
        k -= 1
    rows = [[c.strip() for c in line.strip().strip("|").split("|")]
            for line in lines[start + 1:stop] if line.startswith("|")]
    return " ".join(paragraph), rows[0], rows[2:]


def variables(description):
    """(columns, rows) of every variable, FMI 1.0, 2.0 and 3.0 alike."""
    root = ET.parse(description).getroot()
    version = root.get("fmiVersion", "")
    rows = []
    for v in root.find("ModelVariables"):
        if version.startswith("3"):
            kind, type_element = v.tag, v
            dims = [d.get("start") for d in v.findall("Dimension")]
            shape = "×".join(dims) if dims else "scalar"
        else:
            type_element = next(iter(v))
            kind, shape = type_element.tag, None
        row = [v.get("name"), v.get("valueReference"), v.get("causality", "local"),
               v.get("variability", ""), kind]
        if shape is not None:
            row.append(shape)
        row += [type_element.get("unit", ""), type_element.get("start", ""),
                v.get("description", "")]
        rows.append(row)
    columns = ["Name", "Value reference", "Causality", "Variability", "Type"]
    if version.startswith("3"):
        columns.append("Dimensions")
    return root, columns + ["Unit", "Start", "Description"], rows


def table_html(columns, rows, markdown=False):
    cell = inline if markdown else html.escape
    out = ["<table>", "<tr>" + "".join(f"<th>{cell(c)}</th>" for c in columns) + "</tr>"]
    out += ["<tr>" + "".join(f"<td>{cell(c)}</td>" for c in row) + "</tr>" for row in rows]
    out.append("</table>")
    return "\n".join(out)


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def page_html(args):
    root, columns, rows = variables(args.description)
    version = root.get("fmiVersion")
    name = root.get("modelName")
    rule_text, rule_columns, rule_rows = rules(args.rules, args.rules_begin, args.rules_end)
    binaries = [b.split("=", 1) for b in args.binary]
    out = ["<!DOCTYPE html>", '<html lang="en">', "<head>", '<meta charset="utf-8">',
           f"<title>{html.escape(args.fmu)}: {html.escape(name)}</title>",
           f"<style>\n{STYLE}\n</style>", "</head>", "<body>",
           f"<h1>{html.escape(args.fmu)}</h1>",
           f"<p><b>{html.escape(name)}</b>, FMI {html.escape(version)} co-simulation, "
           f"version {html.escape(args.version)}.</p>",
           f"<p>{html.escape(root.get('description', ''))}</p>",
           f"<p>{inline(first_paragraph(args.page))}</p>",
           "<h2>Contents</h2>",
           '<ul><li><a href="#variables">The variables</a></li>'
           '<li><a href="#bad-input">What each bad input gets</a></li>'
           '<li><a href="#binaries">The binaries</a></li>'
           + ('<li><a href="#sources">Building from the sources</a></li>' if args.sources else "")
           + '<li><a href="licenses/license.txt">The licence</a> (BSD 2-Clause)</li></ul>',
           f'<h2 id="variables">The variables ({len(rows)})</h2>',
           table_html(columns, rows),
           '<h2 id="bad-input">What each bad input gets</h2>',
           f"<p>{inline(rule_text)}</p>",
           table_html(rule_columns, rule_rows, markdown=True),
           '<h2 id="binaries">The binaries</h2>',
           "<p>The same inputs and communication points give the same bits on every "
           "platform. SHA-256 of each binary of this FMU:</p>",
           table_html(["Binary", "SHA-256"], [[b, sha256(p)] for b, p in binaries])]
    if args.sources:
        out += ['<h2 id="sources">Building from the sources</h2>',
                "<p><code>sources/</code> holds every file the binary is built from, C++17; "
                "<code>sources/buildDescription.xml</code> names the source files, the "
                "definitions, the include folder (<code>sources/</code> itself) and the compiler "
                "options that the bits need: above all <code>-ffp-contract=off</code> (no fused "
                "multiply-add) and no fast-math. With GCC or Clang, for example:</p>",
                f"<pre>g++ -std=c++17 -shared -O3 -fPIC -fvisibility=hidden -ffp-contract=off "
                f"-fno-fast-math -fno-exceptions -fno-rtti -DNDEBUG -I sources sources/*/*.cpp "
                f"sources/*/*/*.cpp -o {html.escape(args.identifier)}.so</pre>"
                "<p>(every <code>.cpp</code> of the build description, with the options of its "
                "set). The result gives the bits of the shipped binaries.</p>"]
    out += ["</body>", "</html>", ""]
    return "\n".join(out)


def draw_icon(path, style):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib.patches import Polygon
    import numpy as np

    figure = plt.figure(figsize=(2.56, 2.56), dpi=100)
    axes = figure.add_axes((0, 0, 1, 1))
    axes.set_xlim(-1, 1)
    axes.set_ylim(-1, 1)
    axes.set_axis_off()
    axes.add_patch(Polygon([[-1, -1], [1, -1], [1, 1], [-1, 1]], color="#e8f1f8"))
    x = np.linspace(-1, 1, 200)
    for level in (-0.7, -0.45):
        axes.plot(x, level + 0.05 * np.sin(9 * x), color="#3a7ab8", linewidth=3)
    # The hull seen from above, bow up and to the right.
    hull = np.array([[0.0, 0.75], [0.2, 0.35], [0.2, -0.45], [-0.2, -0.45], [-0.2, 0.35]])
    turn = np.array([[np.cos(-0.5), -np.sin(-0.5)], [np.sin(-0.5), np.cos(-0.5)]])
    axes.add_patch(Polygon(hull @ turn.T + [0.0, 0.15], color="#1f3a5f"))
    if style == "observer":
        # The estimate: a ring around the true position.
        t = np.linspace(0, 2 * np.pi, 200)
        axes.plot(0.45 * np.cos(t), 0.15 + 0.45 * np.sin(t), color="#e07b00", linewidth=4,
                  linestyle=(0, (4, 2)))
        axes.plot([0.0], [0.15], marker="o", markersize=9, color="#e07b00")
    else:
        # The thrust that keeps station.
        axes.annotate("", xy=(-0.75, 0.55), xytext=(-0.25, 0.1),
                      arrowprops=dict(arrowstyle="-|>", color="#c0392b", linewidth=4,
                                      mutation_scale=28))
    figure.savefig(path, dpi=100, metadata={"Software": None})
    plt.close(figure)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--description", required=True)
    ap.add_argument("--fmu", required=True)
    ap.add_argument("--identifier", required=True)
    ap.add_argument("--page", required=True)
    ap.add_argument("--rules", required=True)
    ap.add_argument("--rules-begin", required=True)
    ap.add_argument("--rules-end", required=True)
    ap.add_argument("--version", required=True)
    ap.add_argument("--binary", action="append", default=[])
    ap.add_argument("--sources", action="store_true")
    ap.add_argument("--html", required=True)
    ap.add_argument("--icon", required=True)
    ap.add_argument("--icon-style", choices=("observer", "vessel"), required=True)
    args = ap.parse_args()
    with open(args.html, "w", encoding="utf-8", newline="\n") as f:
        f.write(page_html(args))
    draw_icon(args.icon, args.icon_style)


if __name__ == "__main__":
    main()
