"""Running the observer FMU through FMPy, one communication step at a time."""

import difflib
import math
import os
import shutil
import zipfile

import numpy as np

from .errors import DemoError, RunError

FORCE = ("controlForce[1]", "controlForce[2]", "controlForce[3]")
MEASURED = ("measuredPosition[1]", "measuredPosition[2]", "measuredPosition[3]")
POSITION = ("positionOutput[1]", "positionOutput[2]", "positionOutput[3]")
VELOCITY = ("velocityOutput[1]", "velocityOutput[2]", "velocityOutput[3]")
INITIAL_HEADING = "initialPose[3]"


def read_description(fmu_path):
    """Model description of the FMU, or a DemoError saying why there is none."""
    from fmpy import read_model_description
    if not os.path.isfile(fmu_path):
        raise DemoError(f"FMU '{fmu_path}' not found (build it with: "
                        "cmake --build --preset release --target fmu)")
    try:
        return read_model_description(fmu_path)
    except (zipfile.BadZipFile, KeyError, OSError) as e:
        raise DemoError(f"FMU '{fmu_path}' is not a readable FMU: {e}") from None
    except Exception as e:   # FMPy reports schema violations as plain exceptions
        raise DemoError(f"FMU '{fmu_path}' has an invalid model description: "
                        f"{str(e).splitlines()[0] if str(e) else type(e).__name__}") from None


def parse_overrides(description, assignments):
    """Turns NAME=VALUE texts into {value reference: value} for the observer's
    parameters; refuses unknown names, non-parameters and non-numbers."""
    variables = {v.name: v for v in description.modelVariables}
    # FMPy reports FMI 1.0 parameters with causality "parameter".
    parameters = sorted(name for name, v in variables.items() if v.causality == "parameter")
    overrides = {}
    names = {}
    for text in assignments:
        name, sep, value_text = text.partition("=")
        name = name.strip()
        if not sep or not name:
            raise DemoError(f"parameter override {text!r} is not of the form name=value")
        variable = variables.get(name)
        if variable is None:
            close = difflib.get_close_matches(name, parameters, n=1)
            hint = f" (did you mean '{close[0]}'?)" if close else ""
            raise DemoError(f"unknown parameter name '{name}'{hint}")
        if variable.causality != "parameter" or variable.type != "Real":
            kind = {"input": "an input", "output": "an output"}.get(variable.causality,
                                                                    "computed by the model")
            raise DemoError(f"'{name}' is not a parameter of the observer ({kind})")
        try:
            value = float(value_text)
        except ValueError:
            raise DemoError(f"parameter '{name}': {value_text.strip()!r} is not a number") from None
        if not math.isfinite(value):
            raise DemoError(f"parameter '{name}': {value_text.strip()!r} is not a finite number")
        overrides[variable.valueReference] = value
        names[name] = value
    return overrides, names


def value_reference(description, name):
    for v in description.modelVariables:
        if v.name == name:
            return v.valueReference
    raise RunError(f"the FMU has no variable '{name}'")


class Observer:
    """One instance of the observer FMU, driven step by step."""

    def __init__(self, fmu_path, description):
        from fmpy import extract
        from fmpy.fmi1 import FMU1Slave
        if description.coSimulation is None:
            raise RunError(f"FMU '{fmu_path}' is not a co-simulation FMU")
        self.vr_force = [value_reference(description, n) for n in FORCE]
        self.vr_measured = [value_reference(description, n) for n in MEASURED]
        self.vr_outputs = [value_reference(description, n) for n in POSITION + VELOCITY]
        self.unzipped = extract(fmu_path)
        self.slave = None
        try:
            self.slave = FMU1Slave(guid=description.guid, unzipDirectory=self.unzipped,
                                   modelIdentifier=description.coSimulation.modelIdentifier,
                                   instanceName="quaystone-demo")
            self.slave.instantiate()
        except Exception as e:
            self.close()
            raise RunError(f"cannot load the FMU '{fmu_path}': {e}") from None
        if not self.slave.component:
            self.close()
            raise RunError(f"the FMU '{fmu_path}' refused to instantiate")

    def close(self):
        if self.slave is not None and self.slave.component:
            self.slave.freeInstance()
        elif self.slave is not None:
            self.slave.freeLibrary()
        self.slave = None
        shutil.rmtree(self.unzipped, ignore_errors=True)

    def run(self, time, force, measured, overrides, progress=None):
        """Feeds the inputs of sample k at communication point time[k] and reads
        the outputs after the step to time[k + 1]. Returns the estimated
        position (north, east, heading) and earth-frame velocity, (n, 3) each."""
        s = self.slave
        n = len(time)
        outputs = np.empty((n, 6))
        inputs = self.vr_force + self.vr_measured
        t = float(time[0])
        try:
            if overrides:
                s.setReal(list(overrides), list(overrides.values()))
            s.setReal(inputs, [*force[0], *measured[0]])
            s.initialize(tStart=float(time[0]), stopTime=float(time[-1]))
            outputs[0] = s.getReal(self.vr_outputs)
            for k in range(n - 1):
                t = float(time[k])
                s.setReal(inputs, [*force[k], *measured[k]])
                s.doStep(t, float(time[k + 1] - time[k]))
                outputs[k + 1] = s.getReal(self.vr_outputs)
                if progress is not None:
                    progress.update(k + 1)
            s.terminate()
        except Exception as e:
            raise RunError(f"the observer failed at t = {t:g} s: {e}") from None
        return outputs[:, :3], outputs[:, 3:]


def run_observer(fmu_path, description, time, force, measured, overrides, progress=None):
    observer = Observer(fmu_path, description)
    try:
        return observer.run(time, force, measured, overrides, progress)
    finally:
        observer.close()
