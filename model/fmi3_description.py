"""The FMI 3.0 model description, generated from the same table as the others.

Every quantity of model/variables.py is one Float64 variable: an n x 1
quantity an array of one dimension, an m x n quantity (m, n > 1) one of two,
stored row by row as FMI 3.0 serialises arrays, which is the order of the 306
reals; a scalar stays a scalar. A variable's value reference is that of its
first element, so it is the same number in every FMU. FMI 3.0 asks for
exactly one independent variable: time, value reference 306.
"""

import descriptions as d
import variables as table

TIME_VR = 306

# Causality, variability and initial of each kind of quantity, as in the FMI
# 2.0 description; FMI 3.0 gives inputs initial="exact" (with their start).
# Calculated variables carry no start value.
CAUSALITY = {kind: (causality, variability, initial or "exact")
             for kind, (causality, variability, initial, _) in d.FMI2_ATTRIBUTES.items()}

# The only category this FMU logs in: the reason for every fmi3Error.
LOG_CATEGORIES = [("logStatusError", "Why a call returned fmi3Error")]


def variable_rows(rows):
    """The quantities that have value references, in value-reference order."""
    return [q for q in rows if q["vr"] is not None]


def one_unit(q):
    """The unit of the whole quantity, or None when its rows differ (an FMI 3.0
    array has one unit; the description then names them row by row)."""
    units = q["units"]
    if isinstance(units, list):
        return units[0] if len(set(units)) == 1 else None
    return units


def description_text(q):
    """The table's text with what the elements are, and their units when the
    rows differ in unit."""
    text = q["text"]
    size = q["rows"] * q["columns"]
    units = q["units"] if isinstance(q["units"], list) else None
    mixed = one_unit(q) is None
    if size == 1:
        return text
    if q["columns"] == 1:
        labels = ", ".join(d.element_label(q, r, 0) for r in range(q["rows"]))
        return f"{text} ({labels}; {', '.join(units)})" if mixed else f"{text} ({labels})"
    if mixed:
        return f"{text} (rows in {', '.join(units)})"
    return text


def start_text(q):
    return " ".join(repr(v) for v in d.element_values(q))


def dimensions(q):
    if q["rows"] * q["columns"] == 1:
        return []
    if q["columns"] == 1:
        return [q["rows"]]
    return [q["rows"], q["columns"]]


def variable_xml(q):
    causality, variability, initial = CAUSALITY[q["kind"]]
    attributes = [("name", q["name"]), ("valueReference", str(q["vr"])),
                  ("description", description_text(q)), ("causality", causality),
                  ("variability", variability), ("initial", initial)]
    unit = one_unit(q)
    if unit is not None:
        attributes.append(("unit", unit))
    if initial == "exact":
        attributes.append(("start", start_text(q)))
    head = "    <Float64" + "".join(f' {k}="{d.xml_escape(v)}"' for k, v in attributes)
    sizes = dimensions(q)
    if not sizes:
        return [head + "/>"]
    return [head + ">"] + [f'      <Dimension start="{n}"/>' for n in sizes] + ["    </Float64>"]


def initial_dependencies(quantity):
    """The quantities any element of this initial unknown depends on, from the
    per-element table of model/variables.py (none for a constant one)."""
    elements = table.INITIAL_DEPENDENCIES.get(quantity, {})
    return {known.split("[")[0] for knowns in elements.values() for known in knowns}


def dependency_list(names, by_name):
    return " ".join(str(v) for v in sorted(by_name[n]["vr"] for n in names))


def model_structure_xml(quantities):
    """Outputs change only in a step and at the end of initialisation, so at a
    communication point they depend on no known. The initial unknowns (the
    outputs and every calculated parameter) depend on what the initial
    equations read, as model/variables.py lists them element by element."""
    by_name = {q["name"]: q for q in quantities}
    lines = ["  <ModelStructure>"]
    for q in quantities:
        if q["kind"] == "output":
            lines.append(f'    <Output valueReference="{q["vr"]}" dependencies=""/>')
    for q in quantities:
        if q["kind"] in ("output", "computed"):
            depends = dependency_list(initial_dependencies(q["name"]), by_name)
            lines.append(f'    <InitialUnknown valueReference="{q["vr"]}"'
                         f' dependencies="{depends}"/>')
    lines.append("  </ModelStructure>")
    return lines


def check_dependencies(quantities):
    """Every quantity the table lists is an initial unknown, and every known
    it names one a master can set before initialising."""
    by_name = {q["name"]: q for q in quantities}
    for name in table.INITIAL_DEPENDENCIES:
        assert by_name[name]["kind"] in ("output", "computed"), name
        for known in initial_dependencies(name):
            assert by_name[known]["kind"] in ("parameter", "initial", "input"), (name, known)


def units_used(quantities):
    return sorted({u for u in (one_unit(q) for q in quantities) if u is not None} | {"s"})


def description_xml(rows, version, token):
    quantities = variable_rows(rows)
    check_dependencies(quantities)
    token_attr = f' instantiationToken="{token}"' if token is not None else ""
    lines = ['<?xml version="1.0" encoding="UTF-8"?>']
    lines.append(
        '<fmiModelDescription fmiVersion="3.0"'
        f' modelName="{d.xml_escape(table.MODEL_NAME)}"{token_attr}'
        f' description="{d.xml_escape(table.MODEL_DESCRIPTION)}"'
        ' author="Quaystone"'
        f' version="{version}"'
        ' generationTool="Quaystone model generator"'
        ' variableNamingConvention="structured">')
    lines.append(
        f'  <CoSimulation modelIdentifier="{table.MODEL_IDENTIFIER}"'
        ' canHandleVariableCommunicationStepSize="true"'
        ' canBeInstantiatedOnlyOncePerProcess="false"'
        ' canGetAndSetFMUState="true" canSerializeFMUState="true"'
        ' providesDirectionalDerivatives="false" providesAdjointDerivatives="false"'
        ' maxOutputDerivativeOrder="0" providesIntermediateUpdate="false"'
        ' mightReturnEarlyFromDoStep="false" hasEventMode="false"/>')
    lines.append("  <UnitDefinitions>")
    lines += [d.fmi2_unit_xml(u) for u in units_used(quantities)]
    lines.append("  </UnitDefinitions>")
    lines.append("  <LogCategories>")
    for name, text in LOG_CATEGORIES:
        lines.append(f'    <Category name="{name}" description="{d.xml_escape(text)}"/>')
    lines.append("  </LogCategories>")
    lines.append('  <DefaultExperiment startTime="0" stopTime="100"/>')
    lines.append("  <ModelVariables>")
    lines.append(f'    <Float64 name="time" valueReference="{TIME_VR}" causality="independent"'
                 ' variability="continuous" description="Simulation time" unit="s"/>')
    for q in quantities:
        lines += variable_xml(q)
    lines.append("  </ModelVariables>")
    lines += model_structure_xml(quantities)
    lines.append("</fmiModelDescription>")
    return "\n".join(lines) + "\n"


def instantiation_token(rows, version):
    """A hash of the description without its token, and of the version, in the
    form of the FMI 1.0 GUID."""
    return d.hash_guid(description_xml(rows, version, None), version)
