"""The vessel FMU and the FMI 2.0 observer FMU run in lockstep, in plain Python.

This is what a co-simulation master does with the two systems the package
carries (`Quaystone-demo.ssp` and `Quaystone-closed-loop.ssp`, and their OSP
system structures), written out call by call on FMPy's `FMU2Slave`: both
FMUs step from the same communication point with the inputs of the last
exchange (a Jacobi step, as FMPy's SSP runner and libcosim's fixed-step
algorithm take it), then the vessel's commanded thrust and measured position
go into the observer and, in the closed loop, the observer's estimate into
the vessel's controller. So the controller acts at point k + 1 on the
estimate of point k: one communication step of delay.

Masters differ in two things this module takes as a `Master`: whether the
outputs after initialisation reach the connected inputs before the first
step (libcosim exchanges them in initialisation mode until they settle;
FMPy's SSP runner starts every connected input at 0.0), and how they count
the communication points (FMPy's runner adds the step size up; libcosim
counts whole nanoseconds). With the same `Master` a run gives the master's
bits.
"""

from __future__ import annotations

import itertools
import shutil
import tempfile
from collections.abc import Mapping, Sequence
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any

import numpy as np

STEP = 0.1                     # the vessel's communication step, s
STEP_NANOSECONDS = 100_000_000
_AXES = ("[1]", "[2]", "[3]")
# The vessel's outputs the observer takes as its inputs, by the same names.
INTO_OBSERVER = tuple(q + a for q in ("controlForce", "measuredPosition") for a in _AXES)
# The observer's estimate and the vessel inputs it feeds in the closed loop.
INTO_VESSEL = {o + a: v + a for o, v in (("positionOutput", "estimatedPosition"),
                                         ("velocityOutput", "estimatedVelocity"))
               for a in _AXES}
SWITCH = "controlOnEstimate"
OBSERVER_OUTPUTS = tuple(INTO_VESSEL)
# How long the exchange in initialisation mode may take to settle.
_SETTLING_ROUNDS = 10


@dataclass(frozen=True)
class Master:
    """How a master exchanges values and counts its communication points.

    initial_exchange: the outputs after initialisation go to the connected
        inputs, in initialisation mode, until none changes; otherwise every
        connected input is 0.0 for the first step.
    clock: "sum" (point k + 1 is point k plus the step size 0.1) or
        "nanoseconds" (point k is k steps of 100,000,000 ns in seconds, and
        each step size the difference of the two points it joins).
    """
    initial_exchange: bool
    clock: str

    def schedule(self, steps: int) -> tuple[list[float], list[float]]:
        """The communication points 0 .. steps and the step sizes between them."""
        if self.clock == "sum":
            points, t = [0.0], 0.0
            for _ in range(steps):
                t += STEP
                points.append(t)
            return points, [STEP] * steps
        if self.clock == "nanoseconds":
            points = [k * STEP_NANOSECONDS / 1e9 for k in range(steps + 1)]
            return points, [b - a for a, b in itertools.pairwise(points)]
        raise ValueError(f"unknown clock {self.clock!r}")


FMPY_SSP = Master(initial_exchange=False, clock="sum")
LIBCOSIM = Master(initial_exchange=True, clock="nanoseconds")


@dataclass(frozen=True)
class SystemRun:
    """A run: the communication points and, at each, the outputs read after
    initialisation (index 0) and after every step."""
    time: np.ndarray
    vessel: dict[str, np.ndarray] = field(default_factory=dict)
    observer: dict[str, np.ndarray] = field(default_factory=dict)


class _Slave:
    """One FMU instance through FMPy's FMU2Slave, its variables by name."""

    def __init__(self, path: Path, name: str, directory: Path) -> None:
        from fmpy import extract, read_model_description
        from fmpy.fmi2 import FMU2Slave
        if not path.is_file():
            raise FileNotFoundError(f"no FMU at {path}")
        description = read_model_description(str(path))
        if description.fmiVersion != "2.0" or description.coSimulation is None:
            raise ValueError(f"{path} is not an FMI 2.0 co-simulation FMU")
        unzipped = extract(str(path), unzipdir=str(directory / name))
        self.variables: dict[str, Any] = {v.name: v for v in description.modelVariables}
        self.outputs = [v.name for v in description.modelVariables if v.causality == "output"]
        self.fmu = FMU2Slave(guid=description.guid, unzipDirectory=unzipped,
                             modelIdentifier=description.coSimulation.modelIdentifier,
                             instanceName=name)

    def refs(self, names: Sequence[str]) -> list[int]:
        return [self.variables[n].valueReference for n in names]

    def set(self, values: Mapping[str, float | int | bool]) -> None:
        for name, value in values.items():
            variable = self.variables[name]
            vr = [variable.valueReference]
            if variable.type == "Boolean":
                self.fmu.setBoolean(vr, [bool(value)])
            elif variable.type == "Integer":
                self.fmu.setInteger(vr, [int(value)])
            else:
                self.fmu.setReal(vr, [float(value)])


def _exchange(vessel: _Slave, observer: _Slave,
              closed_loop: bool) -> tuple[list[float], list[float]]:
    """The connected outputs of both, as the values of the inputs they feed."""
    into_observer = vessel.fmu.getReal(vessel.refs(INTO_OBSERVER))
    into_vessel = observer.fmu.getReal(observer.refs(OBSERVER_OUTPUTS)) if closed_loop else []
    return list(into_observer), list(into_vessel)


def run_system(vessel_fmu: str | Path, observer_fmu: str | Path, steps: int, *,
               closed_loop: bool = False, master: Master = LIBCOSIM,
               vessel_parameters: Mapping[str, float | int | bool] | None = None,
               observer_parameters: Mapping[str, float] | None = None) -> SystemRun:
    """Runs the vessel and the observer for `steps` communication steps of 0.1 s.

    The parameters are written before initialisation (the vessel's by name:
    sea state, noise, load, manoeuvre, `seed`; the closed loop sets
    `controlOnEstimate` itself). Returns every output of the vessel and the
    observer's estimate at every communication point."""
    if steps < 0:
        raise ValueError("steps must not be negative")
    points, sizes = master.schedule(steps)
    work = Path(tempfile.mkdtemp(prefix="quaystone-system-"))
    try:
        vessel = _Slave(Path(vessel_fmu), "vessel", work)
        observer = _Slave(Path(observer_fmu), "observer", work)
        to_observer = observer.refs(INTO_OBSERVER)
        to_vessel = vessel.refs(list(INTO_VESSEL.values()))
        for slave in (vessel, observer):
            slave.fmu.instantiate()
            slave.fmu.setupExperiment(startTime=points[0])
        vessel.set(dict(vessel_parameters or {}, **({SWITCH: True} if closed_loop else {})))
        observer.set(dict(observer_parameters or {}))
        for slave in (vessel, observer):
            slave.fmu.enterInitializationMode()
        into_observer = [0.0] * len(INTO_OBSERVER)
        into_vessel = [0.0] * len(INTO_VESSEL) if closed_loop else []
        if master.initial_exchange:
            for _ in range(_SETTLING_ROUNDS):
                seen = _exchange(vessel, observer, closed_loop)
                if seen == (into_observer, into_vessel):
                    break
                into_observer, into_vessel = seen
                observer.fmu.setReal(to_observer, into_observer)
                if closed_loop:
                    vessel.fmu.setReal(to_vessel, into_vessel)
            else:
                raise RuntimeError("the values exchanged in initialisation mode do not settle")
        for slave in (vessel, observer):
            slave.fmu.exitInitializationMode()
        vessel_refs, observer_refs = vessel.refs(vessel.outputs), observer.refs(OBSERVER_OUTPUTS)
        vessel_seen = np.empty((steps + 1, len(vessel_refs)))
        observer_seen = np.empty((steps + 1, len(observer_refs)))
        vessel_seen[0] = vessel.fmu.getReal(vessel_refs)
        observer_seen[0] = observer.fmu.getReal(observer_refs)
        for k in range(steps):
            observer.fmu.setReal(to_observer, into_observer)
            if closed_loop:
                vessel.fmu.setReal(to_vessel, into_vessel)
            vessel.fmu.doStep(currentCommunicationPoint=points[k], communicationStepSize=sizes[k])
            observer.fmu.doStep(currentCommunicationPoint=points[k], communicationStepSize=sizes[k])
            vessel_seen[k + 1] = vessel.fmu.getReal(vessel_refs)
            observer_seen[k + 1] = observer.fmu.getReal(observer_refs)
            into_observer, into_vessel = _exchange(vessel, observer, closed_loop)
        for slave in (vessel, observer):
            slave.fmu.terminate()
            slave.fmu.freeInstance()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return SystemRun(time=np.array(points),
                     vessel={n: vessel_seen[:, i] for i, n in enumerate(vessel.outputs)},
                     observer={n: observer_seen[:, i] for i, n in enumerate(OBSERVER_OUTPUTS)})


def estimate_errors(run: SystemRun) -> dict[str, np.ndarray]:
    """RMS errors of the estimate against the vessel's true low-frequency motion
    over the run (start-up included): position and heading (north m, east m,
    heading rad) and velocity (north m/s, east m/s, yaw rate rad/s)."""
    def rms(estimate: str, truth: str) -> np.ndarray:
        errors = np.column_stack([run.observer[estimate + a] - run.vessel[truth + a]
                                  for a in _AXES])
        return np.sqrt(np.mean(np.square(errors), axis=0))
    return {"position": rms("positionOutput", "truePosition"),
            "velocity": rms("velocityOutput", "trueVelocity")}
