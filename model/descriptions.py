"""The table laid out as the FMUs see it, and the FMI 1.0 and 2.0 model
descriptions built from it.

`layout()` gives every quantity its block, offset and value reference;
`scalar_variables()` the 306 reals in value-reference order. Each description
is a deterministic function of the table and the project version, and its
GUID a hash of the description without its guid attribute plus the version,
so the native and the cross builds produce the same GUIDs. The FMI 3.0
description (fmi3_description.py) and the variables page (variables_page.py)
build on these helpers; generate.py writes them all.
"""

import hashlib

import variables as table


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


def fmi2_unit_xml(unit, base_units=FMI2_BASE_UNITS):
    exponents = base_units[unit]
    attrs = "".join(f' {k}="{exponents[k]}"' for k in ("kg", "m", "s", "rad") if k in exponents)
    return f'    <Unit name="{xml_escape(unit)}"><BaseUnit{attrs}/></Unit>'


def _flag(value):
    return "true" if value else "false"


def fmi2_head(model, version, guid, variable_step, states):
    """The opening of an FMI 2.0 co-simulation description of `model` (a
    variables table: MODEL_NAME, MODEL_DESCRIPTION, MODEL_IDENTIFIER), as
    every FMU of this tree writes it; they differ only in whether the
    communication step may vary and whether FMU states are offered."""
    guid_attr = f' guid="{guid}"' if guid is not None else ""
    return [
        '<?xml version="1.0" encoding="UTF-8"?>',
        '<fmiModelDescription fmiVersion="2.0"'
        f' modelName="{xml_escape(model.MODEL_NAME)}"{guid_attr}'
        f' description="{xml_escape(model.MODEL_DESCRIPTION)}"'
        ' author="Quaystone"'
        f' version="{version}"'
        ' generationTool="Quaystone model generator"'
        ' variableNamingConvention="structured"'
        ' numberOfEventIndicators="0">',
        f'  <CoSimulation modelIdentifier="{model.MODEL_IDENTIFIER}"'
        ' needsExecutionTool="false"'
        f' canHandleVariableCommunicationStepSize="{_flag(variable_step)}"'
        ' canInterpolateInputs="false"'
        ' maxOutputDerivativeOrder="0"'
        ' canRunAsynchronuously="false"'
        ' canBeInstantiatedOnlyOncePerProcess="false"'
        ' canNotUseMemoryManagementFunctions="false"'
        f' canGetAndSetFMUstate="{_flag(states)}"'
        f' canSerializeFMUstate="{_flag(states)}"'
        ' providesDirectionalDerivative="false"/>']


def description_fmi2_xml(rows, scalars, version, guid):
    units = sorted({v["unit"] for v in scalars})
    lines = fmi2_head(table, version, guid, variable_step=True, states=True)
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
