#!/usr/bin/env python3
"""Generate the C++ model table and modelDescription.xml from model/variables.py.

    generate.py --version X.Y.Z --header OUT.h --description OUT.xml \
        [--description-fmi2 OUT2.xml] [--description-fmi3 OUT3.xml] \
        [--variables-page OUT.md]

Every output is a deterministic function of the table and the version, so the
native and the cross builds produce the same GUIDs: each a hash of its
description (without its guid attribute) and the project version. The FMI 1.0
description is modelDescription.xml of Quaystone.fmu, the FMI 2.0 one that of
Quaystone-fmi2.fmu, the FMI 3.0 one (model/fmi3_description.py) that of
Quaystone-fmi3.fmu; the header carries both GUIDs and the instantiation token.
The variables page (model/variables_page.py) is docs/variables.md.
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


def hash_guid(unsigned, version):
    """A lower-case GUID in braces from a description without its identity
    attribute and the project version."""
    h = hashlib.sha256((unsigned + "\n" + version).encode("utf-8")).hexdigest()
    return "{%s-%s-%s-%s-%s}" % (h[0:8], h[8:12], h[12:16], h[16:20], h[20:32])


def model_guid(scalars, version):
    return hash_guid(description_xml(scalars, version, None), version)


# ---- the FMI 2.0 co-simulation description (Quaystone-fmi2.fmu) ----------

# causality, variability, initial, whether a start value is written
FMI2_ATTRIBUTES = {
    "parameter": ("parameter", "fixed", "exact", True),
    "initial": ("parameter", "fixed", "exact", True),
    "computed": ("calculatedParameter", "fixed", "calculated", False),
    "input": ("input", "continuous", None, True),
    "output": ("output", "continuous", "calculated", False),
    "state": ("local", "continuous", "calculated", False),
    "rate": ("local", "continuous", "calculated", False),
    "dynamic": ("local", "continuous", "calculated", False),
}

# SI exponents of every unit the table uses: kg, m, s, rad.
FMI2_BASE_UNITS = {
    "1": {}, "1/(kg.m2)": {"kg": -1, "m": -2}, "1/kg": {"kg": -1}, "1/s": {"s": -1},
    "N": {"kg": 1, "m": 1, "s": -2}, "N.m": {"kg": 1, "m": 2, "s": -2},
    "N.m/s": {"kg": 1, "m": 2, "s": -3}, "N/s": {"kg": 1, "m": 1, "s": -3},
    "kg": {"kg": 1}, "kg.m2": {"kg": 1, "m": 2}, "kg.m2/s": {"kg": 1, "m": 2, "s": -1},
    "kg/s": {"kg": 1, "s": -1}, "m": {"m": 1}, "m.s": {"m": 1, "s": 1},
    "m/s": {"m": 1, "s": -1}, "m/s2": {"m": 1, "s": -2}, "rad": {"rad": 1},
    "rad.s": {"rad": 1, "s": 1}, "rad/s": {"rad": 1, "s": -1}, "rad/s2": {"rad": 1, "s": -2},
    "rad2/s2": {"rad": 2, "s": -2}, "s": {"s": 1},
}

# The FMI 2.0 slave's log categories, in the order fmi2/ numbers them.
FMI2_LOG_CATEGORIES = [
    ("logStatusError", "Why a call answered fmi2Error: a call its state does not allow, a bad "
                       "argument, a step past the stop time (on unless switched off)"),
    ("logStatusDiscard", "Why a status query answered fmi2Discard (on unless switched off)"),
    ("logCalls", "Every call that changes the state, the clock or an FMU state (debug, off "
                 "unless logging is on)"),
    ("logAll", "All of the above"),
]


def element_names(rows):
    """Description name of every element of every quantity with a value
    reference: quantity name -> {(row, column): name}, counted from 1."""
    names = {}
    for q in rows:
        if q["vr"] is None:
            continue
        n = q["rows"] * q["columns"]
        names[q["name"]] = {}
        for r in range(q["rows"]):
            for c in range(q["columns"]):
                if n == 1:
                    name = q["name"]
                elif q["columns"] == 1:
                    name = f"{q['name']}[{r + 1}]"
                else:
                    name = f"{q['name']}[{r + 1},{c + 1}]"
                names[q["name"]][(r + 1, c + 1)] = name
    return names


def initial_dependencies(rows, scalars):
    """1-based ScalarVariable index -> sorted indices of the knowns it depends
    on, for every initial unknown (outputs and calculated parameters)."""
    index = {v["name"]: v["vr"] + 1 for v in scalars}
    names = element_names(rows)
    deps = {}
    for v in scalars:
        if v["kind"] in ("computed", "output"):
            deps[v["vr"] + 1] = []
    for quantity, elements in table.INITIAL_DEPENDENCIES.items():
        for element, knowns in elements.items():
            unknown = index[names[quantity][element]]
            if unknown not in deps:
                sys.exit(f"{quantity}{element} is no initial unknown")
            for known in knowns:
                if known not in index or scalars[index[known] - 1]["kind"] not in (
                        "parameter", "initial", "input"):
                    sys.exit(f"{quantity}{element}: {known} is no known")
            deps[unknown] = sorted(index[k] for k in knowns)
    return deps


def fmi2_unit_xml(unit):
    exponents = FMI2_BASE_UNITS[unit]
    attrs = "".join(f' {k}="{exponents[k]}"' for k in ("kg", "m", "s", "rad") if k in exponents)
    return f'    <Unit name="{xml_escape(unit)}"><BaseUnit{attrs}/></Unit>'


def description_fmi2_xml(rows, scalars, version, guid):
    units = sorted({v["unit"] for v in scalars})
    lines = ['<?xml version="1.0" encoding="UTF-8"?>']
    guid_attr = f' guid="{guid}"' if guid is not None else ""
    lines.append(
        '<fmiModelDescription fmiVersion="2.0"'
        f' modelName="{xml_escape(table.MODEL_NAME)}"{guid_attr}'
        f' description="{xml_escape(table.MODEL_DESCRIPTION)}"'
        ' author="Quaystone"'
        f' version="{version}"'
        ' generationTool="Quaystone model generator"'
        ' variableNamingConvention="structured"'
        ' numberOfEventIndicators="0">')
    lines.append(
        f'  <CoSimulation modelIdentifier="{table.MODEL_IDENTIFIER}"'
        ' needsExecutionTool="false"'
        ' canHandleVariableCommunicationStepSize="true"'
        ' canInterpolateInputs="false"'
        ' maxOutputDerivativeOrder="0"'
        ' canRunAsynchronuously="false"'
        ' canBeInstantiatedOnlyOncePerProcess="false"'
        ' canNotUseMemoryManagementFunctions="false"'
        ' canGetAndSetFMUstate="true"'
        ' canSerializeFMUstate="true"'
        ' providesDirectionalDerivative="false"/>')
    lines.append("  <UnitDefinitions>")
    lines += [fmi2_unit_xml(u) for u in units]
    lines.append("  </UnitDefinitions>")
    lines.append("  <LogCategories>")
    for name, text in FMI2_LOG_CATEGORIES:
        lines.append(f'    <Category name="{name}" description="{xml_escape(text)}"/>')
    lines.append("  </LogCategories>")
    lines.append('  <DefaultExperiment startTime="0" stopTime="100"/>')
    lines.append("  <ModelVariables>")
    for v in scalars:
        causality, variability, initial, has_start = FMI2_ATTRIBUTES[v["kind"]]
        initial_attr = f' initial="{initial}"' if initial else ""
        lines.append(
            f'    <ScalarVariable name="{v["name"]}" valueReference="{v["vr"]}"'
            f' description="{xml_escape(v["text"])}"'
            f' causality="{causality}" variability="{variability}"{initial_attr}>')
        start = f' start="{real_text(v["start"])}"' if has_start else ""
        lines.append(f'      <Real unit="{xml_escape(v["unit"])}"{start}/>')
        lines.append("    </ScalarVariable>")
    lines.append("  </ModelVariables>")
    lines.append("  <ModelStructure>")
    # Outputs change only in a step (or at the end of initialisation): an
    # input written now reaches them at the next step, so none depends on a
    # known of the same communication point.
    lines.append("    <Outputs>")
    for v in scalars:
        if v["kind"] == "output":
            lines.append(f'      <Unknown index="{v["vr"] + 1}" dependencies=""/>')
    lines.append("    </Outputs>")
    lines.append("    <InitialUnknowns>")
    for unknown, knowns in sorted(initial_dependencies(rows, scalars).items()):
        lines.append(f'      <Unknown index="{unknown}"'
                     f' dependencies="{" ".join(map(str, knowns))}"/>')
    lines.append("    </InitialUnknowns>")
    lines.append("  </ModelStructure>")
    lines.append("</fmiModelDescription>")
    return "\n".join(lines) + "\n"


def model_guid_fmi2(rows, scalars, version):
    return hash_guid(description_fmi2_xml(rows, scalars, version, None), version)


def header_text(rows, guid, version):
    by_name = {q["name"]: q for q in rows}
    out = ["// Generated by model/generate.py from model/variables.py. Do not edit.",
           "#pragma once", "", "#include <cstdint>", "",
           "namespace model {", "",
           f'inline constexpr char guid[] = "{guid}";',
           "// The GUID of the FMI 2.0 description (Quaystone-fmi2.fmu).",
           f'inline constexpr char guidFmi2[] = "{model_guid_fmi2(rows, scalar_variables(rows), version)}";',
           "// The instantiation token of the FMI 3.0 description (Quaystone-fmi3.fmu).",
           f'inline constexpr char instantiationToken[] = "{fmi3_token(rows, version)}";',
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
    out += ["};", ""]
    out += variable_table_text(rows)
    out += ["}  // namespace model", ""]
    return "\n".join(out)


KIND_ORDER = ["parameter", "initial", "computed", "input", "output", "state", "rate", "dynamic"]


def variable_table_text(rows):
    """Kind and name of every value reference, for the adapters' access rules
    and messages."""
    scalars = scalar_variables(rows)
    out = ["// What the master may do with each real: model/variables.py's kind.",
           "enum class VariableKind : std::uint8_t { " + ", ".join(KIND_ORDER) + " };", "",
           "inline constexpr VariableKind variableKinds[realCount] = {"]
    for v in scalars:
        out.append(f"    VariableKind::{v['kind']},  // {v['vr']} {v['name']}")
    out += ["};", "", "// The model description's name of every value reference.",
            "inline constexpr const char* variableNames[realCount] = {"]
    for v in scalars:
        out.append(f'    "{v["name"]}",')
    out += ["};", ""]
    out += quantity_size_text(rows)
    return out


def quantity_size_text(rows):
    """The size of every quantity at the value reference of its first element,
    for an adapter that shows quantities whole (FMI 3.0)."""
    sizes = [0] * sum(table.BLOCK_SIZES.values())
    for q in rows:
        if q["vr"] is not None:
            sizes[q["vr"]] = q["rows"] * q["columns"]
    out = ["// Elements of the quantity whose first real this is; 0 for every other real.",
           "inline constexpr std::uint8_t quantitySize[realCount] = {"]
    out += ["    " + ", ".join(str(n) for n in sizes[i:i + 16]) + ","
            for i in range(0, len(sizes), 16)]
    out += ["};", ""]
    return out


def fmi3_module():
    """model/fmi3_description.py, which reads this module's helpers as "generate"."""
    sys.modules.setdefault("generate", sys.modules[__name__])
    import fmi3_description  # noqa: E402
    return fmi3_description


def fmi3_token(rows, version):
    return fmi3_module().instantiation_token(rows, version)


def variables_page(rows):
    fmi3_module()
    import variables_page as page  # noqa: E402
    return page.page_text(rows)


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
    ap.add_argument("--description-fmi2")
    ap.add_argument("--description-fmi3")
    ap.add_argument("--variables-page")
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
    if args.description_fmi2:
        write_if_changed(args.description_fmi2,
                         description_fmi2_xml(rows, scalars, args.version,
                                              model_guid_fmi2(rows, scalars, args.version)))
    if args.description_fmi3:
        write_if_changed(args.description_fmi3,
                         fmi3_module().description_xml(rows, args.version,
                                                       fmi3_token(rows, args.version)))
    if args.variables_page:
        write_if_changed(args.variables_page, variables_page(rows))


if __name__ == "__main__":
    main()
