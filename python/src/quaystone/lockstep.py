"""The vessel FMU and the observer FMU as one system: the demo's and the
campaigns' runs.

The vessel (`Quaystone-vessel.fmu`, FMI 2.0) is the truth: its commanded
thrust and measured position go into the observer (an FMU of any of FMI
1.0, 2.0 and 3.0) at every communication point, and in the closed loop the
observer's estimate goes back into the vessel's controller. The calls are
those a co-simulation master makes, exactly as
`quaystone.systems.run_system(master=LIBCOSIM)` makes them with the FMI 2.0
observer: libcosim's communication points (point k is k steps of
100,000,000 ns, in seconds; each step size the difference of the two
points it joins), the outputs after initialisation exchanged in
initialisation mode until they settle, and then at every step the inputs of
the last exchange set, both stepped from the same point (the vessel first)
and both read. So the vessel's outputs of point k feed the observer's step
k, and a run gives the bits the demo system gives in libcosim.

The step loop is compiled (`quaystone._stepper.connected`); the same calls
from Python through ctypes are its reference (loop="plain"). An open-loop
run may ask for its instances in turn (in_turn=True, the campaigns' runs):
the vessel never reads the observer, so the compiled loop makes the
vessel's calls of a stretch of steps first and then the observer's on the
recorded outputs; each instance gets the same calls with the same values,
so the bits are the same, and a failure is the one the interleaved order
meets first.
"""

from __future__ import annotations

import contextlib
from collections.abc import Iterator, Mapping, Sequence
from ctypes import c_double, c_void_p
from dataclasses import dataclass
from typing import Any

import numpy as np

from .errors import InputError, RunError
from .fmu import (
    _PROTOCOLS,
    FORCE,
    LOOPS,
    MEASURED,
    POSITION,
    PROGRESS_CHUNK,
    VELOCITY,
    WARNING,
    Fmu,
    read_description,
)
from .systems import STEP, STEP_NANOSECONDS

_AXES = ("[1]", "[2]", "[3]")


def _vector(name: str) -> tuple[str, ...]:
    return tuple(name + a for a in _AXES)


TRUE_POSITION = _vector("truePosition")
TRUE_VELOCITY = _vector("trueVelocity")
WAVE_MOTION = _vector("waveMotion")
ENVIRONMENT = _vector("environmentalForce")
# What a run reads of the vessel at every point; the observer's inputs first.
VESSEL_OUTPUTS = FORCE + MEASURED + TRUE_POSITION + TRUE_VELOCITY + WAVE_MOTION + ENVIRONMENT
ESTIMATES = _vector("estimatedPosition") + _vector("estimatedVelocity")
SWITCH = "controlOnEstimate"
SEED = "seed"
SEED_RANGE = (-2**31, 2**31 - 1)      # the vessel's seed is a 32-bit integer
# How long the exchange in initialisation mode may take to settle.
_SETTLING_ROUNDS = 10
_WHO = ("vessel", "observer")
_FAILED = ("set the inputs", "step", None, "get the outputs")


class _StepFailure(RunError):
    """A call of a run that failed, its FMU and time named."""


@dataclass
class Truth:
    """The vessel's outputs at the communication points, (n,) or (n, 3)."""
    time: np.ndarray
    force: np.ndarray           # commanded surge force N, sway force N, yaw moment N.m
    measured: np.ndarray        # measured north m, east m, heading rad
    position: np.ndarray        # true low-frequency north, east, heading
    velocity: np.ndarray        # true earth-frame velocity: north m/s, east m/s, yaw rate rad/s
    wave: np.ndarray            # true wave-induced motion in the measurement
    environment: np.ndarray     # true environmental force: north N, east N, yaw N.m (earth frame)


def schedule(steps: int) -> tuple[np.ndarray, np.ndarray]:
    """The communication points 0 .. steps and the step sizes between them:
    LIBCOSIM.schedule's bits (point k is k steps of whole nanoseconds, an
    exact integer, over 1e9 in one rounding; a size the difference of two
    points) without its Python loop, a tenth of a run's time."""
    points = np.arange(steps + 1, dtype=np.int64) * STEP_NANOSECONDS / 1e9
    return points, np.diff(points)


def steps_of(duration: float) -> int:
    """Communication steps of a run of that many seconds."""
    return int(round(duration / STEP))


def read_vessel(path: str) -> Any:
    """The vessel FMU's model description, or an InputError saying why the
    file is not the vessel FMU."""
    description = read_description(path)
    names = {v.name for v in description.modelVariables}
    missing = [n for n in (*VESSEL_OUTPUTS, *ESTIMATES, SWITCH, SEED) if n not in names]
    if description.fmiVersion != "2.0" or description.coSimulation is None or missing:
        raise InputError(f"'{path}' is not the vessel FMU (an FMI 2.0 co-simulation FMU "
                         f"with {missing[0] if missing else 'the vessel'}'s variables)")
    return description


def check_seed(seed: int, what: str = "the seed") -> None:
    low, high = SEED_RANGE
    if not low <= seed <= high:
        raise InputError(f"{what} {seed} does not fit the vessel's 32-bit seed "
                         f"({low} to {high})")


class _Partner:
    """One of the two instances of a run: its protocol, its transfers and
    its outputs at every point."""

    def __init__(self, fmu: Fmu, compiled: bool, inputs: Sequence[str],
                 outputs: Sequence[str], rows: int) -> None:
        self.fmu = fmu
        self.protocol: Any = _PROTOCOLS[fmu.version](fmu._wrapper(), fmu)
        self.library = fmu._library(self.protocol) if compiled else None
        self.inputs = fmu.layout.writer(inputs)
        self.outputs = fmu.layout.reader(outputs)
        if self.inputs.positions != list(range(len(inputs))):
            raise RunError(f"the FMU '{fmu.path}' does not take {', '.join(inputs)} as "
                           "one run of values")
        self.seen = np.empty((rows, self.outputs.size))

    def slot(self, feed: np.ndarray) -> tuple[Any, ...]:
        """The instance as the compiled loop steps it, fed from `feed`."""
        return (self.library, self.protocol.c, self.inputs.references, self.inputs.size, feed,
                self.outputs.references, self.outputs.size, self.seen)

    def read(self, row: int) -> None:
        self.protocol.get(self.outputs)
        self.seen[row] = self.outputs.buffer[:]

    def values(self) -> np.ndarray:
        return self.seen[:, self.outputs.positions]


def _set_vessel(vessel: _Partner, parameters: Mapping[str, float | int | bool]) -> None:
    """The vessel's parameters, the seed and the switch, by name."""
    reals = {n: v for n, v in parameters.items() if n not in (SEED, SWITCH)}
    if reals:
        transfer = vessel.fmu.layout.writer(list(reals))
        transfer.fill([float(v) for v in reals.values()])
        vessel.protocol.set(transfer)
    w, layout = vessel.protocol.w, vessel.fmu.layout
    if SEED in parameters:
        w.setInteger([layout.element(SEED).value_reference], [int(parameters[SEED])])
    if SWITCH in parameters:
        w.setBoolean([layout.element(SWITCH).value_reference], [bool(parameters[SWITCH])])


def _read_first(partner: _Partner, count: int) -> list[float]:
    """The first `count` outputs of the partner (those its partner takes)."""
    partner.protocol.get(partner.outputs)
    return list(partner.outputs.buffer[:count])


@contextlib.contextmanager
def _initialising(who: str) -> Iterator[None]:
    """Names the FMU whose call failed in the initialisation."""
    try:
        yield
    except Exception as e:
        raise _StepFailure(f"the {who} failed in the initialisation: {e}") from None


def _initialise(vessel: _Partner, observer: _Partner, t0: float,
                vessel_parameters: Mapping[str, Any], observer_parameters: Mapping[str, float],
                closed: bool) -> None:
    """Instantiation, parameters, the exchange in initialisation mode and its
    end, in the order of run_system; then the outputs of point 0."""
    for who, partner in zip(_WHO, (vessel, observer)):
        with _initialising(who):
            partner.protocol.instantiate()
            partner.protocol.setup(t0)
    with _initialising("vessel"):
        _set_vessel(vessel, dict(vessel_parameters, **({SWITCH: True} if closed else {})))
    if observer_parameters:
        with _initialising("observer"):
            start = observer.fmu.layout.writer(list(observer_parameters))
            start.fill(list(observer_parameters.values()))
            observer.protocol.set(start)
    for who, partner in zip(_WHO, (vessel, observer)):
        with _initialising(who):
            partner.protocol.enter(t0)
    into_observer = [0.0] * observer.inputs.size
    into_vessel = [0.0] * vessel.inputs.size if closed else []
    for _ in range(_SETTLING_ROUNDS):
        with _initialising("vessel"):
            seen_by_observer = _read_first(vessel, observer.inputs.size)
        seen_by_vessel = []
        if closed:
            with _initialising("observer"):
                seen_by_vessel = _read_first(observer, vessel.inputs.size)
        if (seen_by_observer, seen_by_vessel) == (into_observer, into_vessel):
            break
        into_observer, into_vessel = seen_by_observer, seen_by_vessel
        with _initialising("observer"):
            observer.inputs.buffer[:] = into_observer
            observer.protocol.set(observer.inputs)
        if closed:
            with _initialising("vessel"):
                vessel.inputs.buffer[:] = into_vessel
                vessel.protocol.set(vessel.inputs)
    else:
        raise _StepFailure("the values exchanged in initialisation mode do not settle")
    for who, partner in zip(_WHO, (vessel, observer)):
        with _initialising(who):
            partner.protocol.leave(t0)
    for who, partner in zip(_WHO, (vessel, observer)):
        with _initialising(who):
            partner.read(0)


def run(vessel_fmu: Fmu, observer_fmu: Fmu, steps: int,
        vessel_parameters: Mapping[str, Any] | None = None,
        observer_parameters: Mapping[str, float] | None = None,
        names: Sequence[str] = POSITION + VELOCITY, closed_loop: bool = False,
        progress: Any = None, loop: str = "compiled",
        in_turn: bool = False) -> tuple[Truth, np.ndarray]:
    """One run of `steps` communication steps of 0.1 s on fresh instances of
    the two unpacked FMUs. vessel_parameters: the vessel's parameters by name
    (sea state, noise, load, manoeuvre, `seed`); observer_parameters the
    observer's. names: the observer's values to read, its estimated position
    and velocity first. Returns the truth and the values of `names` at every
    point, (steps + 1, len(names)). in_turn: in the compiled loop of an open
    loop, the vessel's steps before the observer's (the same bits; the
    plain loop keeps the interleaved order)."""
    if loop not in LOOPS:
        raise ValueError(f"loop must be one of {LOOPS}, not {loop!r}")
    if steps < 0:
        raise ValueError("steps must not be negative")
    if tuple(names[:6]) != POSITION + VELOCITY:
        raise ValueError("the observer's values to read begin with its position and velocity")
    if closed_loop and in_turn:
        raise ValueError("the closed loop steps its instances interleaved, not in turn")
    if closed_loop and observer_fmu.version == "1.0":
        raise InputError("the closed loop exchanges the estimate in initialisation mode, "
                         "which FMI 1.0 does not have: run it with an FMI 2.0 or 3.0 observer")
    times, sizes = schedule(steps)
    with vessel_fmu.in_use(), observer_fmu.in_use():
        compiled = loop == "compiled"
        vessel = _Partner(vessel_fmu, compiled, ESTIMATES if closed_loop else (),
                          VESSEL_OUTPUTS, steps + 1)
        observer = _Partner(observer_fmu, compiled, FORCE + MEASURED, names, steps + 1)
        if closed_loop and observer.outputs.positions[:6] != list(range(6)):
            raise RunError(f"the FMU '{observer_fmu.path}' does not give its position and "
                           "velocity as one run of values")
        at = [0]
        started = False
        try:
            _initialise(vessel, observer, float(times[0]), vessel_parameters or {},
                        observer_parameters or {}, closed_loop)
            started = True
            if compiled:
                _compiled_steps(vessel, observer, times, sizes, closed_loop, progress, at,
                                in_turn)
            else:
                _plain_steps(vessel, observer, times, sizes, closed_loop, progress, at)
            for partner in (vessel, observer):
                partner.protocol.terminate()
        except _StepFailure as e:
            raise RunError(str(e)) from None
        except Exception as e:
            when = f"at t = {times[at[0]]:g} s" if started else "in its initialisation"
            raise RunError(f"the vessel and the observer failed {when}: {e}") from None
        finally:
            for partner in (observer, vessel):
                partner.protocol.free()
    seen = vessel.seen
    truth = Truth(times, seen[:, 0:3], seen[:, 3:6], seen[:, 6:9], seen[:, 9:12],
                  seen[:, 12:15], seen[:, 15:18])
    return truth, observer.values()


def _failure(who: int, partner: _Partner, what: str, status: int, t: float) -> RunError:
    return _StepFailure(f"the {_WHO[who]} failed at t = {t:g} s: "
                    f"{partner.protocol.failure(what, status)}")


def _plain_steps(vessel: _Partner, observer: _Partner, times: np.ndarray, sizes: np.ndarray,
                 closed: bool, progress: Any, at: list[int]) -> None:
    """The reference loop: the exported functions called straight through
    ctypes, every argument a ctypes object of its C type."""
    v_set, v_get, v_step, v_tail, _ = vessel.protocol.loop(vessel.inputs, vessel.outputs)
    o_set, o_get, o_step, o_tail, o_stopped = observer.protocol.loop(observer.inputs,
                                                                     observer.outputs)
    v_at, v_stride = vessel.seen.ctypes.data, vessel.seen.strides[0]
    o_at, o_stride = observer.seen.ctypes.data, observer.seen.strides[0]
    times_list, sizes_list = times.tolist(), sizes.tolist()
    for k in range(len(sizes_list)):
        at[0] = k
        t, h = times_list[k], sizes_list[k]
        status = o_set(c_void_p(v_at + v_stride * k))
        if status > WARNING:
            raise _failure(1, observer, "set the inputs", status, t)
        if closed:
            status = v_set(c_void_p(o_at + o_stride * k))
            if status > WARNING:
                raise _failure(0, vessel, "set the inputs", status, t)
        status = v_step(c_double(t), c_double(h), *v_tail)
        if status > WARNING:
            raise _failure(0, vessel, "step", status, t)
        status = o_step(c_double(t), c_double(h), *o_tail)
        if status > WARNING:
            raise _failure(1, observer, "step", status, t)
        if o_stopped():
            raise _StepFailure(f"the observer failed at t = {t:g} s: "
                               f"{observer.protocol.stop_reason()}")
        status = v_get(c_void_p(v_at + v_stride * (k + 1)))
        if status > WARNING:
            raise _failure(0, vessel, "get the outputs", status, t)
        status = o_get(c_void_p(o_at + o_stride * (k + 1)))
        if status > WARNING:
            raise _failure(1, observer, "get the outputs", status, t)
        if progress is not None:
            progress.update(k + 1)


def _compiled_steps(vessel: _Partner, observer: _Partner, times: np.ndarray,
                    sizes: np.ndarray, closed: bool, progress: Any, at: list[int],
                    in_turn: bool) -> None:
    """The same calls in the same order from the package's C extension, in
    one call for the run (in chunks when a progress display is updated)."""
    from . import _stepper
    vessel_slot, observer_slot = vessel.slot(observer.seen), observer.slot(vessel.seen)
    total = len(sizes)
    chunk = total if progress is None else PROGRESS_CHUNK
    for first in range(0, total, max(chunk, 1)):
        last = min(first + chunk, total)
        at[0] = first
        failure = _stepper.connected(vessel_slot, observer_slot, times, sizes, first, last,
                                     closed, in_turn)
        if failure is not None:
            who, at[0], what, status, terminate, early, reached = failure
            partner = (vessel, observer)[who]
            t = float(times[at[0]])
            if what == _stepper.STOPPED:
                partner.protocol.stopped_with(terminate, early, reached)
                raise _StepFailure(f"the {_WHO[who]} failed at t = {t:g} s: "
                                   f"{partner.protocol.stop_reason()}")
            raise _failure(who, partner, str(_FAILED[what]), status, t)
        if progress is not None:
            progress.update(last)

