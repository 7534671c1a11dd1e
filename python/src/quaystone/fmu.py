"""The observer FMU through FMPy, in any of FMI 1.0, 2.0 and 3.0.

The version comes from the model description. Names are the FMI 1.0/2.0
scalar names (`velocityGain[1]`, `mass`, `waveSystem[4,1]`); in an FMI 3.0
FMU, where a vector or matrix is one Float64 array variable, a name stands
for an element of that array (row-major, indices from 1).

An FMU is unpacked once; every thread that runs it loads its own FMPy
wrapper (FMPy keeps one instance per wrapper) and each run instantiates a
fresh instance, so that no run sees what an earlier one wrote.
"""

import contextlib
import difflib
import math
import os
import shutil
import tempfile
import threading
import zipfile
from collections.abc import Sequence
from ctypes import byref, c_bool, c_char, c_double, c_int, c_size_t, c_uint32, c_void_p
from dataclasses import dataclass
from functools import partial
from typing import Any

import numpy as np

from .errors import InputError, RunError

FORCE = ("controlForce[1]", "controlForce[2]", "controlForce[3]")
MEASURED = ("measuredPosition[1]", "measuredPosition[2]", "measuredPosition[3]")
POSITION = ("positionOutput[1]", "positionOutput[2]", "positionOutput[3]")
VELOCITY = ("velocityOutput[1]", "velocityOutput[2]", "velocityOutput[3]")
# Read by the demo for its picture; reading them changes no result.
BIAS = ("biasEstimate[1]", "biasEstimate[2]", "biasEstimate[3]")
WAVE = ("waveMotion[1]", "waveMotion[2]", "waveMotion[3]")
INITIAL_HEADING = "initialPose[3]"
REAL_TYPES = ("Real", "Float64")
VERSIONS = ("1.0", "2.0", "3.0")


def read_description(path: str | os.PathLike[str]) -> Any:
    """Model description of the FMU, or an InputError saying why there is none.
    Messages name the FMU by its absolute path."""
    from fmpy import read_model_description
    fmu_path = os.path.abspath(path)
    if not os.path.isfile(fmu_path):
        raise InputError(f"FMU '{fmu_path}' not found")
    try:
        description = read_model_description(fmu_path)
    except (zipfile.BadZipFile, KeyError, OSError) as e:
        raise InputError(f"FMU '{fmu_path}' is not a readable FMU: {e}") from None
    except Exception as e:   # FMPy reports schema violations as plain exceptions
        raise InputError(f"FMU '{fmu_path}' has an invalid model description: "
                         f"{str(e).splitlines()[0] if str(e) else type(e).__name__}") from None
    if fmi_version(description) not in VERSIONS:
        raise InputError(f"FMU '{fmu_path}' is an FMI {description.fmiVersion} FMU; "
                         f"this tool runs FMI {', '.join(VERSIONS)}")
    return description


def fmi_version(description: Any) -> str:
    """'1.0', '2.0' or '3.0' (3.0.x FMUs say so in their fmiVersion)."""
    text = description.fmiVersion or ""
    return "3.0" if text.startswith("3.") else text


@dataclass(frozen=True)
class Element:
    """One scalar of the model: the variable that holds it and its place there."""
    name: str
    variable: Any           # FMPy's ModelVariable
    offset: int             # 0 for a scalar; row-major index in an FMI 3.0 array

    @property
    def value_reference(self) -> int:
        return self.variable.valueReference


def _start_values(variable):
    """Start values of a (scalar or array) variable, one float per element."""
    size = math.prod(getattr(variable, "shape", ()) or (1,))
    text = (variable.start or "0").split()
    if len(text) == 1:
        text = text * size
    if len(text) != size:
        raise RunError(f"variable '{variable.name}' has {len(text)} start values for "
                       f"{size} elements")
    return [float(v) for v in text]


def _element_names(variable):
    """The FMI 1.0/2.0 names of the elements of an FMI 3.0 variable, row-major.
    Trailing dimensions of size 1 carry no index (a 3x1 vector is `x[1]`...)."""
    shape = tuple(getattr(variable, "shape", ()) or ())
    while len(shape) > 1 and shape[-1] == 1:
        shape = shape[:-1]
    if not shape:
        return [variable.name]
    names = []
    for index in np.ndindex(*shape):
        names.append(f"{variable.name}[{','.join(str(i + 1) for i in index)}]")
    return names


class Layout:
    """Where each scalar name lives in a model description."""

    def __init__(self, description: Any) -> None:
        self.version = fmi_version(description)
        self.elements: dict[str, Element] = {}
        for variable in description.modelVariables:
            if self.version == "3.0":
                names = _element_names(variable)
            else:
                names = [variable.name]
            for offset, name in enumerate(names):
                self.elements[name] = Element(name, variable, offset)

    def element(self, name: str) -> Element:
        element = self.elements.get(name)
        if element is None:
            raise RunError(f"the FMU has no variable '{name}'")
        return element

    def parameters(self) -> list[str]:
        """Names of the real parameters a user may set, in model order."""
        return [name for name, e in self.elements.items()
                if e.variable.causality == "parameter" and e.variable.type in REAL_TYPES]

    def start(self, name: str) -> float:
        element = self.element(name)
        return _start_values(element.variable)[element.offset]

    def writer(self, names):
        """A Transfer that writes the values of `names`, in that order."""
        return Transfer(self, names)

    def reader(self, names):
        """A Transfer that reads the values of `names`, in that order."""
        return Transfer(self, names)


class Transfer:
    """The value references and the value buffer of one get or set call.

    In FMI 1.0 and 2.0 every name is its own value reference. In FMI 3.0 a
    call moves whole variables: the buffer holds every element of each
    variable touched, the others at their start values (so a set of one
    element of an array writes the rest as they start)."""

    def __init__(self, layout, names):
        elements = [layout.element(name) for name in names]
        if layout.version != "3.0":
            references = [e.value_reference for e in elements]
            self.positions = list(range(len(elements)))
            template = [0.0] * len(elements)
        else:
            variables, base, template = [], {}, []
            for e in elements:
                if e.value_reference not in base:
                    base[e.value_reference] = len(template)
                    variables.append(e.variable)
                    template += _start_values(e.variable)
            references = [v.valueReference for v in variables]
            self.positions = [base[e.value_reference] + e.offset for e in elements]
        self.count = len(references)
        self.size = len(template)
        self.references = (c_uint32 * self.count)(*references)
        self.buffer = (c_double * self.size)(*template)

    def fill(self, values):
        for position, value in zip(self.positions, values):
            self.buffer[position] = value


def parse_overrides(layout: "Layout", assignments: Sequence[str]) -> dict[str, float]:
    """Turns NAME=VALUE texts into {name: value} for the observer's parameters;
    refuses unknown names, non-parameters and non-numbers."""
    parameters = layout.parameters()
    overrides = {}
    for text in assignments:
        name, sep, value_text = text.partition("=")
        name = name.strip()
        if not sep or not name:
            raise InputError(f"parameter override {text!r} is not of the form name=value")
        check_parameter(layout, name, parameters)
        try:
            value = float(value_text)
        except ValueError:
            raise InputError(f"parameter '{name}': {value_text.strip()!r} "
                             "is not a number") from None
        if not math.isfinite(value):
            raise InputError(f"parameter '{name}': {value_text.strip()!r} is not a finite number")
        overrides[name] = value
    return overrides


def check_parameter(layout: "Layout", name: str, parameters: list[str] | None = None) -> None:
    """Refuses a name that is not a real parameter of the model, with a hint."""
    element = layout.elements.get(name)
    if element is None:
        close = difflib.get_close_matches(name, parameters or layout.parameters(), n=1)
        hint = f" (did you mean '{close[0]}'?)" if close else ""
        raise InputError(f"unknown parameter name '{name}'{hint}")
    variable = element.variable
    if variable.causality == "calculatedParameter":
        raise InputError(f"'{name}' is computed by the model at initialisation, "
                         "so writing it changes nothing")
    if variable.causality != "parameter" or variable.type not in REAL_TYPES:
        kind = {"input": "an input", "output": "an output"}.get(variable.causality,
                                                                "computed by the model")
        raise InputError(f"'{name}' is not a parameter of the observer ({kind})")


def _slave_class(version):
    """FMPy's co-simulation wrapper for the version; the FMI 1.0 one with the
    status-returning prototypes FMI 1.0 gives."""
    if version == "1.0":
        return _fmi1_checked_slave()
    if version == "2.0":
        from fmpy.fmi2 import FMU2Slave
        return FMU2Slave
    from fmpy.fmi3 import FMU3Slave
    return FMU3Slave


_FMU1_CHECKED: list[type] = []


def _fmi1_checked_slave():
    if _FMU1_CHECKED:
        return _FMU1_CHECKED[0]
    from fmpy.fmi1 import FMU1Slave, fmi1Boolean, fmi1Component, fmi1Real, fmi1Status

    class FMU1CheckedSlave(FMU1Slave):
        # FMPy 0.3.32 declares fmiInitializeSlave and fmiDoStep as returning a
        # string, so a status other than fmiOK is read as a pointer and Python
        # crashes. FMPy builds its prototypes from these annotations (and picks
        # the FMI version by the class name's prefix FMU1).
        def fmi1InitializeSlave(self, component: fmi1Component, tStart: fmi1Real | float,
                                stopTimeDefined: fmi1Boolean | bool,
                                tStop: fmi1Real | float) -> fmi1Status:
            return self._call("fmi1InitializeSlave", component, tStart, stopTimeDefined, tStop)

        def fmi1DoStep(self, c: fmi1Component, currentCommunicationPoint: fmi1Real | float,
                       communicationStepSize: fmi1Real | float,
                       newStep: fmi1Boolean | bool) -> fmi1Status:
            return self._call("fmi1DoStep", c, currentCommunicationPoint,
                              communicationStepSize, newStep)

    _FMU1_CHECKED.append(FMU1CheckedSlave)
    return FMU1CheckedSlave


class Fmu:
    """An FMU unpacked into a folder of its own, with the inputs and outputs
    of the observer laid out once."""

    def __init__(self, path, description, unzipdir, instance_name="quaystone"):
        self.path = str(path)
        self.description = description
        self.unzipdir = unzipdir
        self.instance_name = instance_name
        self.layout = Layout(description)
        self.version = self.layout.version
        self._local = threading.local()
        self._wrappers = []
        self._libraries = []
        self._lock = threading.Lock()
        self._running = 0
        self._closed = False

    @classmethod
    def unpack(cls, path: str, description: Any, directory: str | None = None,
               instance_name: str = "quaystone") -> "Fmu":
        """Unpacks the FMU file into a fresh folder (inside `directory` if given)."""
        from fmpy import extract
        if description.coSimulation is None:
            raise RunError(f"FMU '{path}' is not a co-simulation FMU")
        unzipdir = tempfile.mkdtemp(prefix="quaystone-fmu-", dir=directory)
        try:
            extract(path, unzipdir)
            return cls(path, description, unzipdir, instance_name)
        except BaseException as e:      # a signal too: leave no folder behind
            shutil.rmtree(unzipdir, ignore_errors=True)
            if isinstance(e, Exception):
                raise RunError(f"cannot unpack the FMU '{path}': {e}") from None
            raise

    def close(self) -> None:
        """Unloads the libraries of every thread and removes the folder, at
        once or, while runs are still going on other threads (a cancelled
        Dask task runs to its end), when the last of them ends."""
        with self._lock:
            self._closed = True
            if self._running == 0:
                self._release()

    def _release(self):
        for wrapper in self._wrappers:
            try:
                wrapper.freeLibrary()
            except Exception:
                pass
        self._wrappers.clear()
        for library in self._libraries:
            library.close()
        self._libraries.clear()
        shutil.rmtree(self.unzipdir, ignore_errors=True)

    def _per_thread(self, name, kept, load):
        """This thread's `name` (made by load() the first time), kept in the
        list `kept` for _release."""
        loaded = getattr(self._local, name, None)
        if loaded is None:
            try:
                loaded = load()
            except Exception as e:
                raise RunError(f"cannot load the FMU '{self.path}': {e}") from None
            setattr(self._local, name, loaded)
            with self._lock:
                kept.append(loaded)
        return loaded

    def _wrapper(self):
        """This thread's FMPy wrapper (FMPy keeps one instance per wrapper)."""
        return self._per_thread("wrapper", self._wrappers, lambda: _slave_class(self.version)(
            guid=self.description.guid, unzipDirectory=self.unzipdir,
            modelIdentifier=self.description.coSimulation.modelIdentifier,
            instanceName=self.instance_name))

    def run(self, time: np.ndarray, force: np.ndarray, measured: np.ndarray,
            parameters: dict[str, float], progress: Any = None,
            loop: str = "compiled") -> tuple[np.ndarray, np.ndarray]:
        """One run on a fresh instance. The inputs of sample k go in at
        communication point time[k]; the outputs are read after the step to
        time[k + 1]. parameters: {name: value}, written before initialisation.
        Returns the estimated position (north, east, heading) and earth-frame
        velocity, (n, 3) each."""
        seen = self.trace(time, force, measured, parameters, POSITION + VELOCITY, progress, loop)
        return seen[:, :3], seen[:, 3:]

    def trace(self, time: np.ndarray, force: np.ndarray, measured: np.ndarray,
              parameters: dict[str, float], names: Sequence[str], progress: Any = None,
              loop: str = "compiled") -> np.ndarray:
        """Like run(), but returns the values of `names` (outputs or any other
        variable the FMU lets a master read after a step), (n, len(names)).
        loop: "compiled" (the step loop in the package's C extension) or
        "plain" (the same calls from Python through ctypes, the reference)."""
        if loop not in LOOPS:
            raise ValueError(f"loop must be one of {LOOPS}, not {loop!r}")
        with self.in_use():
            protocol = _PROTOCOLS[self.version](self._wrapper(), self)
            library = self._library(protocol) if loop == "compiled" else None
            protocol.instantiate()
            try:
                return _run(protocol, library, self.layout, time, force, measured, parameters,
                            names, progress)
            finally:
                protocol.free()

    @contextlib.contextmanager
    def in_use(self) -> Any:
        """Holds the FMU open for a run on this thread (close() waits for it)."""
        with self._lock:
            if self._closed:
                raise RunError(f"the FMU '{self.path}' is closed")
            self._running += 1
        try:
            yield self
        finally:
            with self._lock:
                self._running -= 1
                if self._closed and self._running == 0:
                    self._release()

    def _library(self, protocol):
        """This thread's handle on the FMU's binary for the compiled loop."""
        from . import _stepper
        return self._per_thread("library", self._libraries, lambda: _stepper.Library(
            _binary(self), int(self.version[0]), *protocol.step_symbols()))


def _binary(fmu):
    """The path of the unpacked shared library, where FMPy loads it from."""
    from fmpy import platform, platform_tuple, sharedLibraryExtension
    folder = platform_tuple if fmu.version == "3.0" else platform
    return os.path.join(fmu.unzipdir, "binaries", folder,
                        fmu.description.coSimulation.modelIdentifier + sharedLibraryExtension)


class _Steps:
    """One instance's run laid out for a step loop: the transfers, and every
    step's input values and output values as the get and set calls move
    them (whole arrays in FMI 3.0), so that a loop hands the FMU pointers
    into these arrays and copies nothing itself."""

    def __init__(self, protocol, layout, time, force, measured, parameters, names):
        n = len(time)
        self.protocol = protocol
        keys = list(parameters)
        self.start = layout.writer(keys) if keys else None
        if self.start is not None:
            self.start.fill([parameters[name] for name in keys])
        self.inputs = layout.writer(FORCE + MEASURED)
        self.outputs = layout.reader(names)
        self.feed = np.tile(np.array(self.inputs.buffer[:]), (n, 1))
        self.feed[:, self.inputs.positions] = np.hstack([force, measured])
        self.seen = np.empty((n, self.outputs.size))
        self.times = np.ascontiguousarray(time, dtype=np.float64)
        self.steps = np.diff(self.times)

    def initialize(self):
        """Parameters and the first inputs, initialisation, the first outputs."""
        self.inputs.buffer[:] = self.feed[0].tolist()
        self.protocol.initialize(float(self.times[0]), float(self.times[-1]), self.start,
                                 self.inputs)
        self.protocol.get(self.outputs)
        self.seen[0] = self.outputs.buffer[:]

    def slot(self, library):
        """The instance as the compiled loop steps it (quaystone._stepper.run)."""
        return (library, self.protocol.c, self.inputs.references, self.inputs.size, self.feed,
                self.outputs.references, self.outputs.size, self.seen)

    def values(self):
        """The values of the names, (n, len(names))."""
        return self.seen[:, self.outputs.positions]


def _run(protocol, library, layout, time, force, measured, parameters, names, progress):
    run = _Steps(protocol, layout, time, force, measured, parameters, names)
    at = [0]        # the step under way, for the messages
    try:
        run.initialize()
        if library is None:
            _plain_steps(run, progress, at)
        else:
            _compiled_steps(run, library, progress, at)
        protocol.terminate()
    except Exception as e:
        raise RunError(f"the observer failed at t = {run.times[at[0]]:g} s: {e}") from None
    return run.values()


def _plain_steps(run, progress, at):
    """The reference loop: the exported functions called straight through
    ctypes, every argument a ctypes object of its C type."""
    protocol = run.protocol
    set_inputs, get_outputs, do_step, tail, stopped = protocol.loop(run.inputs, run.outputs)
    feed_at, feed_stride = run.feed.ctypes.data, run.feed.strides[0]
    seen_at, seen_stride = run.seen.ctypes.data, run.seen.strides[0]
    times_list, steps_list = run.times.tolist(), run.steps.tolist()
    for k in range(len(times_list) - 1):
        at[0] = k
        status = set_inputs(c_void_p(feed_at + feed_stride * k))
        if status > WARNING:
            raise RunError(protocol.failure("set the inputs", status))
        status = do_step(c_double(times_list[k]), c_double(steps_list[k]), *tail)
        if status > WARNING:
            raise RunError(protocol.failure("step", status))
        if stopped():
            raise RunError(protocol.stop_reason())
        status = get_outputs(c_void_p(seen_at + seen_stride * (k + 1)))
        if status > WARNING:
            raise RunError(protocol.failure("get the outputs", status))
        if progress is not None:
            progress.update(k + 1)


# Steps per call of the compiled loop when a progress display is updated.
PROGRESS_CHUNK = 250
_FAILED = ("set the inputs", "step", None, "get the outputs")


def _compiled_steps(run, library, progress, at):
    """The same calls in the same order from the package's C extension, in
    one call for the run (in chunks when a progress display is updated)."""
    from . import _stepper
    protocol, slot, times, steps = run.protocol, run.slot(library), run.times, run.steps
    total = len(times) - 1
    chunk = total if progress is None else PROGRESS_CHUNK
    for first in range(0, total, max(chunk, 1)):
        last = min(first + chunk, total)
        at[0] = first
        failure = _stepper.run([slot], times, steps, first, last)
        if failure is not None:
            _, at[0], what, status, terminate, early, reached = failure
            if what == _stepper.STOPPED:
                protocol.stopped_with(terminate, early, reached)
                raise RunError(protocol.stop_reason())
            raise RunError(protocol.failure(_FAILED[what], status))
        if progress is not None:
            progress.update(last)


LOOPS = ("compiled", "plain")


WARNING = 1     # the status fmiWarning (fmi2Warning, fmi3Warning): still a success
_STATUS = ("OK", "warning", "discard", "error", "fatal", "pending")


def _function(wrapper, symbol):
    """An exported function returning a status, called with ctypes objects
    of the C argument types (our declaration, not FMPy's)."""
    function = wrapper.dll[symbol]
    function.restype = c_int
    return function


def _never():
    return False


class _Fmi1:
    """FMI 1.0: parameters and the first inputs, then fmiInitializeSlave."""

    def __init__(self, wrapper, fmu):
        self.w = wrapper
        self.fmu = fmu
        self.c = None

    def symbol(self, name):
        return f"{self.fmu.description.coSimulation.modelIdentifier}_fmi{name}"

    def instantiate(self):
        try:
            self.w.instantiate()
        except Exception as e:
            raise RunError(f"cannot load the FMU '{self.fmu.path}': {e}") from None
        if not self.w.component:
            raise RunError(f"the FMU '{self.fmu.path}' refused to instantiate")
        self.c = self.w.component

    def initialize(self, t0, stop, start, inputs):
        from fmpy.fmi1 import fmi1True
        if start is not None:
            self.set(start)
        self.set(inputs)
        self.w.fmi1InitializeSlave(self.c, t0, fmi1True, stop)

    # A system's initialisation, in three parts (lockstep.py): after
    # instantiation, before the exchange of values, after it.
    def setup(self, t0):
        pass

    def enter(self, t0):
        pass

    def leave(self, t0):
        from fmpy.fmi1 import fmi1False
        self.w.fmi1InitializeSlave(self.c, t0, fmi1False, 0.0)

    def set(self, transfer):
        self.w.fmi1SetReal(self.c, transfer.references, transfer.count, transfer.buffer)

    def get(self, transfer):
        self.w.fmi1GetReal(self.c, transfer.references, transfer.count, transfer.buffer)

    def access(self, name, transfer):
        """f(values pointer) for the transfer's value references."""
        # fmiStatus f(fmiComponent, const fmiValueReference*, size_t, fmiReal*)
        return partial(_function(self.w, self.symbol(name)), c_void_p(self.c),
                       transfer.references, c_size_t(transfer.count))

    def loop(self, inputs, outputs):
        """(set inputs, get outputs, step(c_double t, c_double h, *tail), tail, stopped)"""
        # fmiStatus fmiDoStep(fmiComponent, fmiReal, fmiReal, fmiBoolean newStep)
        step = partial(_function(self.w, self.symbol("DoStep")), c_void_p(self.c))
        return (self.access("SetReal", inputs), self.access("GetReal", outputs), step,
                (c_char(b"\x01"),), _never)

    def step_symbols(self):
        """The set, get and step functions the compiled loop calls."""
        return self.symbol("SetReal"), self.symbol("GetReal"), self.symbol("DoStep")

    def failure(self, what, status):
        name = _STATUS[status] if 0 <= status < len(_STATUS) else str(status)
        return f"the FMU could not {what} (status {name})"

    def terminate(self):
        self.w.fmi1TerminateSlave(self.c)

    def free(self):
        if self.c:
            self.w.fmi1FreeSlaveInstance(self.c)
        self.c = self.w.component = None


class _Fmi2(_Fmi1):
    """FMI 2.0: setup, initialisation mode with parameters and the first
    inputs, exit, then steps."""

    def symbol(self, name):
        return f"fmi2{name}"

    def instantiate(self):
        try:
            self.w.instantiate()
        except Exception:
            self.w.component = None
        if not self.w.component:
            raise RunError(f"the FMU '{self.fmu.path}' refused to instantiate")
        self.c = self.w.component

    def initialize(self, t0, stop, start, inputs):
        self.w.setupExperiment(startTime=t0, stopTime=stop)
        self.w.enterInitializationMode()
        if start is not None:
            self.set(start)
        self.set(inputs)
        self.w.exitInitializationMode()

    def setup(self, t0):
        self.w.setupExperiment(startTime=t0)

    def enter(self, t0):
        self.w.enterInitializationMode()

    def leave(self, t0):
        self.w.exitInitializationMode()

    def set(self, transfer):
        self.w.fmi2SetReal(self.c, transfer.references, transfer.count, transfer.buffer)

    def get(self, transfer):
        self.w.fmi2GetReal(self.c, transfer.references, transfer.count, transfer.buffer)

    def loop(self, inputs, outputs):
        # fmi2Status fmi2DoStep(fmi2Component, fmi2Real, fmi2Real, fmi2Boolean)
        step = partial(_function(self.w, self.symbol("DoStep")), c_void_p(self.c))
        return (self.access("SetReal", inputs), self.access("GetReal", outputs), step,
                (c_int(1),), _never)

    def terminate(self):
        self.w.fmi2Terminate(self.c)

    def free(self):
        if self.c:
            self.w.fmi2FreeInstance(self.c)
        self.c = self.w.component = None


class _Fmi3(_Fmi2):
    """FMI 3.0: initialisation mode (with the experiment) holding parameters and
    the first inputs, exit, then steps; whole arrays per value reference."""

    def __init__(self, wrapper, fmu):
        super().__init__(wrapper, fmu)
        self.event, self.terminate_now, self.early = c_bool(), c_bool(), c_bool()
        self.reached = c_double()

    def symbol(self, name):
        return f"fmi3{name}"

    def initialize(self, t0, stop, start, inputs):
        self.w.enterInitializationMode(startTime=t0, stopTime=stop)
        if start is not None:
            self.set(start)
        self.set(inputs)
        self.w.exitInitializationMode()

    def setup(self, t0):
        pass

    def enter(self, t0):
        self.w.enterInitializationMode(startTime=t0)

    def set(self, transfer):
        self.w.fmi3SetFloat64(self.c, transfer.references, transfer.count,
                              transfer.buffer, transfer.size)

    def get(self, transfer):
        self.w.fmi3GetFloat64(self.c, transfer.references, transfer.count,
                              transfer.buffer, transfer.size)

    def access(self, name, transfer):
        # fmi3Status f(fmi3Instance, const fmi3ValueReference*, size_t, fmi3Float64*, size_t)
        function, instance = _function(self.w, self.symbol(name)), c_void_p(self.c)
        references, count, size = transfer.references, c_size_t(transfer.count), \
            c_size_t(transfer.size)
        return lambda values: function(instance, references, count, values, size)

    def loop(self, inputs, outputs):
        # fmi3Status fmi3DoStep(fmi3Instance, fmi3Float64, fmi3Float64, fmi3Boolean,
        #                       fmi3Boolean*, fmi3Boolean*, fmi3Boolean*, fmi3Float64*)
        step = partial(_function(self.w, self.symbol("DoStep")), c_void_p(self.c))
        tail = (c_bool(True), byref(self.event), byref(self.terminate_now), byref(self.early),
                byref(self.reached))
        return (self.access("SetFloat64", inputs), self.access("GetFloat64", outputs), step,
                tail, self.stopped)

    def step_symbols(self):
        return self.symbol("SetFloat64"), self.symbol("GetFloat64"), self.symbol("DoStep")

    def stopped(self):
        return self.terminate_now.value or self.early.value

    def stopped_with(self, terminate, early, reached):
        self.terminate_now.value, self.early.value = terminate, early
        self.reached.value = reached

    def stop_reason(self):
        if self.terminate_now.value:
            return "the FMU asked to end the simulation"
        return f"the FMU returned early, at t = {self.reached.value:g} s"

    def terminate(self):
        self.w.fmi3Terminate(self.c)

    def free(self):
        if self.c:
            self.w.fmi3FreeInstance(self.c)
        self.c = self.w.component = None


_PROTOCOLS = {"1.0": _Fmi1, "2.0": _Fmi2, "3.0": _Fmi3}


def run_observer(fmu_path: str, description: Any, time: np.ndarray, force: np.ndarray,
                 measured: np.ndarray, parameters: dict[str, float], progress: Any = None,
                 instance_name: str = "quaystone-demo",
                 names: Sequence[str] = POSITION + VELOCITY) -> np.ndarray:
    """One run of the FMU file: unpack, run, remove; the values of `names`
    at every communication point, (n, len(names))."""
    fmu = Fmu.unpack(fmu_path, description, instance_name=instance_name)
    try:
        return fmu.trace(time, force, measured, parameters, names, progress)
    finally:
        fmu.close()
