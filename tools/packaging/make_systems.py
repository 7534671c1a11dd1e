#!/usr/bin/env python3
"""Write the two systems of the vessel and the FMI 2.0 observer.

    make_systems.py --vessel Quaystone-vessel.fmu --observer Quaystone-fmi2.fmu
        --output DIR --work DIR

Quaystone-demo: the vessel's commanded thrust and measured position into the
observer, the controller on the true motion, as the demo runs it.
Quaystone-closed-loop: the same, and the observer's estimate back into the
vessel's controller (controlOnEstimate true), as on a real DP vessel; the
controller acts at every point on the estimate of the point before, one
communication step (0.1 s) of delay.

Each is written as an SSP package (NAME.ssp: SystemStructure.ssd and both
FMUs under resources/) and as the OSP system structure that libcosim reads
(NAME.OspSystemStructure.xml, beside the FMUs). The connections come from the
two model descriptions, which are generated from the two tables: every
output of the vessel that the observer has as an input of the same name and
unit, and for the closed loop the observer's estimate into the vessel's
estimate inputs, element by element. Every file is a function of the two
FMUs alone, and the archives are written by the FMUs' reproducible writer.
"""

import argparse
import os
import sys
import zipfile
import xml.etree.ElementTree as ET
from xml.sax.saxutils import quoteattr

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_fmu  # noqa: E402

STEP = 0.1
STOP = 400.0
# The observer's estimate and the vessel inputs it feeds, in the closed loop.
ESTIMATE = {"positionOutput": "estimatedPosition", "velocityOutput": "estimatedVelocity"}
# What a master records beside the connections: the estimate and the truth.
RECORDED = {"vessel": ("truePosition", "trueVelocity"),
            "observer": ("positionOutput", "velocityOutput")}
SWITCH = "controlOnEstimate"
DELAY = ("The controller acts at every communication point on the observer's estimate of the "
         "point before: one communication step (0.1 s) of delay between observer and "
         "controller, as in any master that exchanges values between steps.")
SYSTEMS = {
    "Quaystone-demo": dict(
        closed=False,
        text="The Quaystone vessel and the FMI 2.0 observer as the demo runs them: the "
             "vessel's commanded thrust and measured position and heading into the observer, "
             "the station-keeping controller on the true motion."),
    "Quaystone-closed-loop": dict(
        closed=True,
        text="The Quaystone vessel and the FMI 2.0 observer in closed loop, as on a real DP "
             "vessel: the station-keeping controller acts on the observer's estimate "
             "(controlOnEstimate true). " + DELAY),
}
NAMESPACES = (' xmlns:ssc="http://ssp-standard.org/SSP1/SystemStructureCommon"'
              ' xmlns:ssd="http://ssp-standard.org/SSP1/SystemStructureDescription"'
              ' xmlns:ssv="http://ssp-standard.org/SSP1/SystemStructureParameterValues"'
              ' xmlns:osp="http://opensimulationplatform.com/SSP/OSPAnnotations"')


class Model:
    """The scalar variables of an FMI 2.0 model description, by name."""

    def __init__(self, fmu):
        with zipfile.ZipFile(fmu) as archive:
            root = ET.fromstring(archive.read("modelDescription.xml"))
        self.variables = {}
        for v in root.find("ModelVariables"):
            kind = next(iter(v))
            self.variables[v.get("name")] = (v.get("causality"), kind.tag, kind.get("unit"))
        self.units = {}
        for u in root.find("UnitDefinitions") or []:
            base = u.find("BaseUnit")
            self.units[u.get("name")] = dict(base.attrib) if base is not None else {}

    def named(self, causality, quantity):
        """The elements of a quantity ("name[k]", or the scalar itself) of a causality."""
        return [n for n, (c, _, _) in self.variables.items()
                if c == causality and (n == quantity or n.startswith(quantity + "["))]


def connections(vessel, observer, closed):
    """[(from element, from name, to element, to name)], checked for causality and unit."""
    pairs = [("vessel", n, "observer", n) for n, (causality, _, _) in vessel.variables.items()
             if causality == "output" and observer.variables.get(n, ("",))[0] == "input"]
    if closed:
        for estimate, fed in ESTIMATE.items():
            outputs, inputs = observer.named("output", estimate), vessel.named("input", fed)
            if len(outputs) != len(inputs) or not outputs:
                sys.exit(f"make_systems.py: {estimate} and {fed} do not match element for element")
            pairs += [("observer", o, "vessel", i)
                      for o, i in zip(outputs, [fed + o[len(estimate):] for o in outputs])]
    models = {"vessel": vessel, "observer": observer}
    for a, x, b, y in pairs:
        source, target = models[a].variables.get(x), models[b].variables.get(y)
        if source is None or target is None or source[0] != "output" or target[0] != "input":
            sys.exit(f"make_systems.py: {a}.{x} -> {b}.{y} is not an output into an input")
        if source[1:] != target[1:]:
            sys.exit(f"make_systems.py: {a}.{x} ({source[2]}) and {b}.{y} ({target[2]}) differ")
    if not pairs:
        sys.exit("make_systems.py: the vessel and the observer share no variable")
    return pairs


def connectors(name, model, pairs):
    """The connectors of one component: its ends of the connections and what is recorded."""
    names = [x for a, x, _, _ in pairs if a == name] + [y for _, _, b, y in pairs if b == name]
    for quantity in RECORDED[name]:
        names += [n for n in model.named("output", quantity) if n not in names]
    order = list(model.variables)
    return sorted(set(names), key=order.index)


def ssd_text(system, closed, pairs, vessel, observer):
    models = {"vessel": vessel, "observer": observer}
    sources = {"vessel": "resources/Quaystone-vessel.fmu",
               "observer": "resources/Quaystone-fmi2.fmu"}
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             f'<ssd:SystemStructureDescription{NAMESPACES} version="1.0"'
             f" name={quoteattr(system)}>",
             f"  <ssd:System name={quoteattr(system)}"
             f" description={quoteattr(SYSTEMS[system]['text'])}>",
             "    <ssd:Elements>"]
    units = set()
    for name in ("vessel", "observer"):
        model = models[name]
        lines.append(f'      <ssd:Component name="{name}" type="application/x-fmu-sharedlibrary"'
                     f' source="{sources[name]}">')
        lines.append("        <ssd:Connectors>")
        for n in connectors(name, model, pairs):
            causality, kind, unit = model.variables[n]
            unit_attr = f" unit={quoteattr(unit)}" if unit else ""
            if unit:
                units.add(unit)
            lines.append(f"          <ssd:Connector name={quoteattr(n)} kind=\"{causality}\">"
                         f"<ssc:{kind}{unit_attr}/></ssd:Connector>")
        lines.append("        </ssd:Connectors>")
        if closed and name == "vessel":
            lines += ["        <ssd:ParameterBindings>",
                      "          <ssd:ParameterBinding>",
                      "            <ssd:ParameterValues>",
                      '              <ssv:ParameterSet version="1.0" name="closed loop">',
                      "                <ssv:Parameters>",
                      f'                  <ssv:Parameter name="{SWITCH}">'
                      '<ssv:Boolean value="true"/></ssv:Parameter>',
                      "                </ssv:Parameters>",
                      "              </ssv:ParameterSet>",
                      "            </ssd:ParameterValues>",
                      "          </ssd:ParameterBinding>",
                      "        </ssd:ParameterBindings>"]
        lines.append("      </ssd:Component>")
    lines.append("    </ssd:Elements>")
    lines.append("    <ssd:Connections>")
    lines += [f"      <ssd:Connection startElement=\"{a}\" startConnector={quoteattr(x)}"
              f" endElement=\"{b}\" endConnector={quoteattr(y)}/>" for a, x, b, y in pairs]
    lines.append("    </ssd:Connections>")
    lines.append("  </ssd:System>")
    lines.append("  <ssd:Units>")
    base_units = {**vessel.units, **observer.units}
    for unit in sorted(units):
        attrs = "".join(f" {k}={quoteattr(v)}" for k, v in base_units.get(unit, {}).items())
        lines.append(f"    <ssc:Unit name={quoteattr(unit)}><ssc:BaseUnit{attrs}/></ssc:Unit>")
    lines.append("  </ssd:Units>")
    lines += [f'  <ssd:DefaultExperiment startTime="0" stopTime="{STOP:g}">',
              "    <ssd:Annotations>",
              '      <ssc:Annotation type="com.opensimulationplatform">',
              f'        <osp:Algorithm><osp:FixedStepAlgorithm baseStepSize="{STEP!r}"/>'
              "</osp:Algorithm>",
              "      </ssc:Annotation>",
              "    </ssd:Annotations>",
              "  </ssd:DefaultExperiment>",
              "</ssd:SystemStructureDescription>", ""]
    return "\n".join(lines)


def osp_text(system, closed, pairs):
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             f"<!-- {SYSTEMS[system]['text']} -->",
             '<OspSystemStructure xmlns="http://opensimulationplatform.com/MSMI/OSPSystemStructure"'
             ' version="0.1">',
             "  <StartTime>0.0</StartTime>",
             f"  <BaseStepSize>{STEP!r}</BaseStepSize>",
             "  <Algorithm>fixedStep</Algorithm>",
             "  <Simulators>"]
    if closed:
        lines += [f'    <Simulator name="vessel" source="Quaystone-vessel.fmu" stepSize="{STEP!r}">',
                  "      <InitialValues>",
                  f'        <InitialValue variable="{SWITCH}"><Boolean value="true"/></InitialValue>',
                  "      </InitialValues>",
                  "    </Simulator>"]
    else:
        lines.append(f'    <Simulator name="vessel" source="Quaystone-vessel.fmu" stepSize="{STEP!r}"/>')
    lines += [f'    <Simulator name="observer" source="Quaystone-fmi2.fmu" stepSize="{STEP!r}"/>',
              "  </Simulators>",
              "  <Connections>"]
    for a, x, b, y in pairs:
        lines += ["    <VariableConnection>",
                  f"      <Variable simulator=\"{a}\" name={quoteattr(x)}/>",
                  f"      <Variable simulator=\"{b}\" name={quoteattr(y)}/>",
                  "    </VariableConnection>"]
    lines += ["  </Connections>", "</OspSystemStructure>", ""]
    return "\n".join(lines)


def write(path, text):
    partial = path + ".partial"
    with open(partial, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    os.replace(partial, path)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--vessel", required=True)
    ap.add_argument("--observer", required=True)
    ap.add_argument("--output", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args()
    vessel, observer = Model(args.vessel), Model(args.observer)
    if "Quaystone-vessel.fmu" != os.path.basename(args.vessel) or \
            "Quaystone-fmi2.fmu" != os.path.basename(args.observer):
        sys.exit("make_systems.py: the systems name Quaystone-vessel.fmu and Quaystone-fmi2.fmu")
    os.makedirs(args.work, exist_ok=True)
    for system, spec in SYSTEMS.items():
        pairs = connections(vessel, observer, spec["closed"])
        ssd = os.path.join(args.work, f"{system}.ssd")
        write(ssd, ssd_text(system, spec["closed"], pairs, vessel, observer))
        make_fmu.write_archive(os.path.join(args.output, f"{system}.ssp"),
                               [("SystemStructure.ssd", ssd),
                                ("resources/Quaystone-vessel.fmu", args.vessel),
                                ("resources/Quaystone-fmi2.fmu", args.observer)])
        write(os.path.join(args.output, f"{system}.OspSystemStructure.xml"),
              osp_text(system, spec["closed"], pairs))


if __name__ == "__main__":
    main()
