#!/usr/bin/env python3
"""Generate the C++ model table and modelDescription.xml from model/variables.py.

    generate.py --version X.Y.Z --header OUT.h --description OUT.xml

Both outputs are deterministic functions of the table and the version, so the
native and the cross builds produce the same GUID: a hash of the description
(without its guid attribute) and the project version.
"""

import argparse
import hashlib
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import variables as table  # noqa: E402

BLOCK_ORDER = "PIVSR"
BLOCK_CODE = {"P": 0, "I": 1, "V": 2, "S": 3, "R": 4, "T": 5}
EARTH = ["north", "east", "heading"]
BODY = ["surge", "sway", "yaw"]
BODY_FRAME = {
    "velocityInitial", "velocityEstimate", "velocityRate", "forceInput",
    "controlForce", "netForce", "dampingForce", "forceWithCorrection",
    "bodyVelocityCorrection", "bodyBias",
}
WAVE_ELEMENTS = ["integrated wave motion, " + d for d in EARTH] + [
    "wave motion, " + d for d in EARTH]
WAVE_RATE_ELEMENTS = ["wave motion, " + d for d in EARTH] + [
    "wave velocity, " + d for d in EARTH]


def layout():
    """Every quantity with its block offset and first value reference."""
    offsets = {b: 0 for b in BLOCK_CODE}
    block_start = {}
    start = 0
    for b in BLOCK_ORDER:
        block_start[b] = start
        start += table.BLOCK_SIZES[b]
    rows = []
    for (name, block, r, c, kind, units, start_value, text) in table.QUANTITIES:
        offset = offsets[block]
        offsets[block] += r * c
        vr = None if block == "T" else block_start[block] + offset
        rows.append(dict(name=name, block=block, rows=r, columns=c, kind=kind,
                         units=units, start=start_value, text=text,
                         offset=offset, vr=vr))
    for b in BLOCK_ORDER:
        if offsets[b] != table.BLOCK_SIZES[b]:
            sys.exit(f"block {b} holds {offsets[b]} reals, expected {table.BLOCK_SIZES[b]}")
    if offsets["T"] != table.TEMPORARY_SIZE:
        sys.exit(f"temporaries hold {offsets['T']} reals, expected {table.TEMPORARY_SIZE}")
    return rows


def element_values(q):
    n = q["rows"] * q["columns"]
    s = q["start"]
    if s is None:
        return [0.0] * n
    if isinstance(s, list):
        assert len(s) == n, q["name"]
        return [float(v) for v in s]
    return [float(s)] * n


def element_label(q, r, c):
    if q["rows"] * q["columns"] == 1:
        return ""
    if q["columns"] > 1:
        return f"row {r + 1}, column {c + 1}"
    if q["rows"] == 6:
        return (WAVE_RATE_ELEMENTS if q["units"] == table.WAVE_RATE else WAVE_ELEMENTS)[r]
    if q["rows"] == 3:
        labels = BODY if q["name"] in BODY_FRAME else EARTH
        if r == 2 and q["units"] == table.VEL:
            return "yaw rate"
        return labels[r]
    return f"element {r + 1}"


def scalar_variables(rows):
    """The 306 reals in value-reference order, as dictionaries."""
    out = []
    for q in rows:
        if q["vr"] is None:
            continue
        values = element_values(q)
        for r in range(q["rows"]):
            for c in range(q["columns"]):
                k = r * q["columns"] + c
                if q["rows"] * q["columns"] == 1:
                    name = q["name"]
                elif q["columns"] == 1:
                    name = f"{q['name']}[{r + 1}]"
                else:
                    name = f"{q['name']}[{r + 1},{c + 1}]"
                unit = q["units"][r] if isinstance(q["units"], list) else q["units"]
                label = element_label(q, r, c)
                text = q["text"] + (f" ({label})" if label else "")
                out.append(dict(name=name, vr=q["vr"] + k, unit=unit,
                                kind=q["kind"], start=values[k], text=text))
    assert [v["vr"] for v in out] == list(range(306))
    return out


CAUSALITY = {
    "parameter": ("internal", "parameter"),
    "initial": ("internal", "parameter"),
    "computed": ("internal", "parameter"),
    "input": ("input", "continuous"),
    "output": ("output", "continuous"),
    "state": ("internal", "continuous"),
    "rate": ("internal", "continuous"),
    "dynamic": ("internal", "continuous"),
}


def xml_escape(s):
    return (s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;"))


def real_text(v):
    text = "%.17g" % v
    assert float(text) == v
    return text


def description_xml(scalars, version, guid):
    units = sorted({v["unit"] for v in scalars})
    lines = ['<?xml version="1.0" encoding="UTF-8"?>']
    guid_attr = f' guid="{guid}"' if guid is not None else ""
    lines.append(
        '<fmiModelDescription fmiVersion="1.0"'
        f' modelName="{xml_escape(table.MODEL_NAME)}"'
        f' modelIdentifier="{table.MODEL_IDENTIFIER}"{guid_attr}'
        f' description="{xml_escape(table.MODEL_DESCRIPTION)}"'
        ' author="Quaystone"'
        f' version="{version}"'
        ' generationTool="Quaystone model generator"'
        ' variableNamingConvention="structured"'
        ' numberOfContinuousStates="0"'
        ' numberOfEventIndicators="0">')
    lines.append("  <UnitDefinitions>")
    for u in units:
        lines.append(f'    <BaseUnit unit="{xml_escape(u)}"/>')
    lines.append("  </UnitDefinitions>")
    lines.append('  <DefaultExperiment startTime="0" stopTime="100"/>')
    lines.append("  <ModelVariables>")
    for v in scalars:
        causality, variability = CAUSALITY[v["kind"]]
        lines.append(
            f'    <ScalarVariable name="{v["name"]}" valueReference="{v["vr"]}"'
            f' description="{xml_escape(v["text"])}"'
            f' causality="{causality}" variability="{variability}">')
        lines.append(f'      <Real unit="{xml_escape(v["unit"])}" start="{real_text(v["start"])}"/>')
        lines.append("    </ScalarVariable>")
    lines.append("  </ModelVariables>")
    lines.append("  <Implementation>")
    lines.append("    <CoSimulation_StandAlone>")
    lines.append(
        '      <Capabilities canHandleVariableCommunicationStepSize="true"'
        ' canHandleEvents="false" canRejectSteps="false"'
        ' canInterpolateInputs="false" maxOutputDerivativeOrder="0"'
        ' canRunAsynchronuously="false"'
        ' canBeInstantiatedOnlyOncePerProcess="false"'
        ' canNotUseMemoryManagementFunctions="false"/>')
    lines.append("    </CoSimulation_StandAlone>")
    lines.append("  </Implementation>")
    lines.append("</fmiModelDescription>")
    return "\n".join(lines) + "\n"


def model_guid(scalars, version):
    unsigned = description_xml(scalars, version, None)
    h = hashlib.sha256((unsigned + "\n" + version).encode("utf-8")).hexdigest()
    return "{%s-%s-%s-%s-%s}" % (h[0:8], h[8:12], h[12:16], h[16:20], h[20:32])


def header_text(rows, guid, version):
    by_name = {q["name"]: q for q in rows}
    out = ["// Generated by model/generate.py from model/variables.py. Do not edit.",
           "#pragma once", "", "#include <cstdint>", "",
           "namespace model {", "",
           f'inline constexpr char guid[] = "{guid}";',
           f'inline constexpr char version[] = "{version}";',
           f'inline constexpr char identifier[] = "{table.MODEL_IDENTIFIER}";', "",
           f"inline constexpr int parameterCount = {table.BLOCK_SIZES['P']};",
           f"inline constexpr int initialValueCount = {table.BLOCK_SIZES['I']};",
           f"inline constexpr int variableCount = {table.BLOCK_SIZES['V']};",
           f"inline constexpr int stateCount = {table.BLOCK_SIZES['S']};",
           f"inline constexpr int realCount = {sum(table.BLOCK_SIZES.values())};",
           f"inline constexpr int viewCount = {len(table.VIEWS)};",
           f"inline constexpr int temporaryCount = {table.TEMPORARY_SIZE};",
           f"inline constexpr int workspaceCount = {table.WORKSPACE_SIZE};", "",
           "// First value reference of every quantity; element (r, c) of a quantity",
           "// with C columns is at first + r * C + c.",
           "namespace vr {"]
    for q in rows:
        if q["vr"] is not None:
            out.append(f"inline constexpr std::uint32_t {q['name']} = {q['vr']};")
    out += ["}  // namespace vr", "",
            "// Index of every view in SlaveInstance::views, in binding order.",
            "namespace view {"]
    for i, name in enumerate(table.VIEWS):
        out.append(f"inline constexpr int {name} = {i};")
    out += ["}  // namespace view", "",
            "enum class Block : std::uint8_t { parameters, initialValues, variables, states, rates, temporaries };", "",
            "struct ViewBinding {", "    Block block;", "    int offset;  // first real, counted from the start of the block",
            "    int rows;", "    int columns;", "};", "",
            "inline constexpr ViewBinding viewBindings[viewCount] = {"]
    names = ["parameters", "initialValues", "variables", "states", "rates", "temporaries"]
    for name in table.VIEWS:
        q = by_name[name]
        out.append(f"    {{Block::{names[BLOCK_CODE[q['block']]]}, {q['offset']}, {q['rows']}, {q['columns']}}},  // {name}")
    out += ["};", "",
            "// Defaults of value references 0 to 26, bit-exact.",
            "inline constexpr double parameterDefaults[parameterCount] = {"]
    for q in rows:
        if q["block"] == "P":
            for v in element_values(q):
                out.append(f"    {v.hex()},  // {q['name']} = {real_text(v)}")
    out += ["};", "", "}  // namespace model", ""]
    return "\n".join(out)


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--version", required=True)
    ap.add_argument("--header")
    ap.add_argument("--description")
    args = ap.parse_args()
    rows = layout()
    for name in table.VIEWS:
        if name not in {q["name"] for q in rows}:
            sys.exit(f"view {name} names no quantity")
    scalars = scalar_variables(rows)
    guid = model_guid(scalars, args.version)
    if args.header:
        write_if_changed(args.header, header_text(rows, guid, args.version))
    if args.description:
        write_if_changed(args.description, description_xml(scalars, args.version, guid))


if __name__ == "__main__":
    main()
