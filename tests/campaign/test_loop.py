"""The compiled step loops against the plain ones, bit for bit, on every FMI
version: the observer alone (the same outputs and the variables the demo
reads besides, the same failures with the same messages, chunked or whole,
several instances stepped in lockstep as each alone), and the vessel and
the observer connected (the same truth and estimate, open and closed loop,
the same failures), which is the system a master runs."""

import numpy as np
import pytest
from conftest import truth_of

from quaystone import _stepper, lockstep
from quaystone import fmu as fmu_layer
from quaystone.campaign import ranges
from quaystone.errors import RunError
from quaystone.systems import LIBCOSIM, run_system

NAMES = fmu_layer.POSITION + fmu_layer.VELOCITY
DEMO_NAMES = NAMES + fmu_layer.BIAS + fmu_layer.WAVE


@pytest.fixture(scope="module")
def unpacked(fmu):
    loaded = fmu_layer.Fmu.unpack(fmu, fmu_layer.read_description(fmu))
    yield loaded
    loaded.close()


def bits(values):
    return np.ascontiguousarray(values).view(np.uint64)


def same_bits(actual, expected, what):
    assert actual.shape == expected.shape, what
    differ = np.argwhere(bits(actual) != bits(expected))
    assert len(differ) == 0, f"{what}: {len(differ)} values differ, first at {differ[0]}"


def irregular(truth, seed):
    """The truth's signals at uneven communication points, as a recording has."""
    rng = np.random.default_rng(seed)
    time = np.cumsum(rng.uniform(0.02, 0.4, size=400))
    index = np.minimum((time / 0.1).astype(int), len(truth.time) - 1)
    return time, truth.force[index], truth.measured[index]


class Count:
    def __init__(self):
        self.seen = []

    def update(self, done):
        self.seen.append(done)


CASES = [
    ("default sea", 400.0, 1, {}, NAMES),
    ("heavy sea, overrides", 120.0, 9,
     {"waveFrequency[1]": 0.7, "velocityGain[3]": 80.0, "mass": 2.1e6}, NAMES),
    ("the demo's reads", 200.0, 4, {"biasTimeConstant[2]": 300.0}, DEMO_NAMES),
]


@pytest.mark.parametrize("duration,seed,parameters,names", [c[1:] for c in CASES],
                         ids=[c[0] for c in CASES])
def test_compiled_loop_gives_the_plain_loops_bits(vessel, unpacked, duration, seed, parameters,
                                                  names):
    truth = truth_of(vessel, unpacked, duration, seed, {"wave_frequency": 0.3 + seed * 0.05})
    plain = unpacked.trace(truth.time, truth.force, truth.measured, parameters, names,
                           loop="plain")
    compiled = unpacked.trace(truth.time, truth.force, truth.measured, parameters, names)
    same_bits(compiled, plain, "compiled against plain")
    assert np.isfinite(compiled).all()
    chunked = Count()
    in_chunks = unpacked.trace(truth.time, truth.force, truth.measured, parameters, names,
                               progress=chunked)
    same_bits(in_chunks, plain, "in chunks of the progress display")
    total = len(truth.time) - 1
    assert chunked.seen == list(range(fmu_layer.PROGRESS_CHUNK, total,
                                      fmu_layer.PROGRESS_CHUNK)) + [total]


def test_reading_the_demos_variables_changes_no_output(vessel, unpacked):
    truth = truth_of(vessel, unpacked, 150.0, 2)
    alone = unpacked.trace(truth.time, truth.force, truth.measured, {}, NAMES)
    with_reads = unpacked.trace(truth.time, truth.force, truth.measured, {}, DEMO_NAMES)
    same_bits(with_reads[:, :len(NAMES)], alone, "outputs with the extra reads")


def test_uneven_communication_points_give_the_same_bits(vessel, unpacked):
    truth = truth_of(vessel, unpacked, 200.0, 5)
    time, force, measured = irregular(truth, 5)
    plain = unpacked.trace(time, force, measured, {}, DEMO_NAMES, loop="plain")
    same_bits(unpacked.trace(time, force, measured, {}, DEMO_NAMES), plain, "uneven steps")


@pytest.mark.parametrize("where", [2, 57])
def test_a_failing_step_fails_both_loops_alike(vessel, unpacked, where):
    # A step past the stop time (the last communication point), refused by
    # every FMI version's step.
    truth = truth_of(vessel, unpacked, 10.0, 1)
    time = truth.time.copy()
    time[where + 1] = time[-1] + 1.0
    messages = []
    for loop in ("plain", "compiled"):
        with pytest.raises(RunError) as caught:
            unpacked.trace(time, truth.force, truth.measured, {}, NAMES, loop=loop)
        messages.append(str(caught.value))
    assert messages[0] == messages[1]
    assert messages[0].startswith(f"the observer failed at t = {time[where]:g} s: ")


def instance(fmu, time, force, measured, parameters):
    """An instantiated, initialised instance of the unpacked FMU and its
    laid-out run, for the compiled loop's own interface."""
    protocol = fmu_layer._PROTOCOLS[fmu.version](fmu._wrapper(), fmu)
    library = fmu._library(protocol)
    protocol.instantiate()
    run = fmu_layer._Steps(protocol, fmu.layout, time, force, measured, parameters, NAMES)
    run.initialize()
    return run, library


def test_instances_in_lockstep_step_as_each_alone(fmu, vessel, unpacked):
    # Two copies of the FMU, each unpacked and loaded on its own, stepped
    # together by one call.
    other = fmu_layer.Fmu.unpack(fmu, unpacked.description)
    try:
        first = truth_of(vessel, unpacked, 60.0, 3)
        second = truth_of(vessel, unpacked, 60.0, 4, {"wave_frequency": 0.6})
        runs = [instance(unpacked, first.time, first.force, first.measured, {}),
                instance(other, second.time, second.force, second.measured, {"mass": 2.2e6})]
        times, steps = runs[0][0].times, runs[0][0].steps
        assert _stepper.run([r.slot(lib) for r, lib in runs], times, steps, 0,
                            len(times) - 1) is None
        for run, _ in runs:
            run.protocol.terminate()
            run.protocol.free()
        same_bits(runs[0][0].values(),
                  unpacked.trace(first.time, first.force, first.measured, {}, NAMES,
                                 loop="plain"), "first instance")
        same_bits(runs[1][0].values(),
                  other.trace(second.time, second.force, second.measured, {"mass": 2.2e6},
                              NAMES, loop="plain"), "second instance")
    finally:
        other.close()


def test_the_loop_refuses_arrays_too_short_for_its_steps(vessel, unpacked):
    truth = truth_of(vessel, unpacked, 5.0, 1)
    run, library = instance(unpacked, truth.time, truth.force, truth.measured, {})
    try:
        slot = run.slot(library)
        with pytest.raises(ValueError, match="outside times or steps"):
            _stepper.run([slot], run.times, run.steps, 0, len(run.times))
        short = (*slot[:7], run.seen[:10])
        with pytest.raises(ValueError, match="fewer rows than steps"):
            _stepper.run([short], run.times, run.steps, 0, len(run.times) - 1)
        with pytest.raises(TypeError, match="writable"):
            _stepper.run([(*slot[:7], bytes(run.seen))], run.times, run.steps, 0, 3)
    finally:
        run.protocol.free()


def test_a_closed_library_is_refused(fmu, vessel):
    loaded = fmu_layer.Fmu.unpack(fmu, fmu_layer.read_description(fmu))
    truth = truth_of(vessel, loaded, 5.0, 1)
    run, library = instance(loaded, truth.time, truth.force, truth.measured, {})
    run.protocol.free()
    loaded.close()
    with pytest.raises(ValueError, match="not loaded"):
        _stepper.run([run.slot(library)], run.times, run.steps, 0, 3)


# The vessel and the observer connected: (name, duration, seed, sea, observer
# parameters, closed loop).
SYSTEMS = [
    ("default sea", 400.0, 1, {}, {}, False),
    ("rough sea, overrides", 150.0, 17,
     {"wave_frequency": 0.8, "wave_amplitude": 1.8, "noise": 2.0, "load": 2.5, "turn": -40.0},
     {"velocityGain[1]": 250.0, "waveFrequency[2]": 0.8}, False),
    ("closed loop", 200.0, 5, {"move_north": -20.0, "load_time_constant": 60.0},
     {"biasTimeConstant[3]": 400.0}, True),
]
TRUTH_FIELDS = ("time", "force", "measured", "position", "velocity", "wave", "environment")


def system(vessel, observer, duration, seed, sea, parameters, closed, **options):
    return lockstep.run(vessel, observer, lockstep.steps_of(duration),
                        ranges.vessel_parameters(sea, duration, seed, vessel.layout),
                        parameters, closed_loop=closed, **options)


def skip_closed_fmi1(unpacked, closed):
    if closed and unpacked.version == "1.0":
        pytest.skip("the closed loop takes an observer with an initialisation mode")


@pytest.mark.parametrize("duration,seed,sea,parameters,closed", [c[1:] for c in SYSTEMS],
                         ids=[c[0] for c in SYSTEMS])
def test_the_compiled_system_gives_the_plain_loops_bits(vessel, unpacked, duration, seed, sea,
                                                        parameters, closed):
    skip_closed_fmi1(unpacked, closed)
    args = (vessel, unpacked, duration, seed, sea, parameters, closed)
    plain_truth, plain = system(*args, names=DEMO_NAMES, loop="plain")
    chunked = Count()
    compiled = [system(*args, names=DEMO_NAMES), system(*args, names=DEMO_NAMES, progress=chunked)]
    if not closed:      # an open loop in turn: the vessel's steps, then the observer's
        compiled += [system(*args, names=DEMO_NAMES, in_turn=True),
                     system(*args, names=DEMO_NAMES, in_turn=True, progress=Count())]
    for truth, values in compiled:
        same_bits(values, plain, "the observer's values")
        for name in TRUTH_FIELDS:
            same_bits(getattr(truth, name), getattr(plain_truth, name), name)
    steps = lockstep.steps_of(duration)
    assert chunked.seen == list(range(fmu_layer.PROGRESS_CHUNK, steps,
                                      fmu_layer.PROGRESS_CHUNK)) + [steps]
    assert np.isfinite(plain).all() and np.isfinite(plain_truth.position).all()


@pytest.mark.parametrize("duration,seed,sea,parameters,closed", [c[1:] for c in SYSTEMS],
                         ids=[c[0] for c in SYSTEMS])
def test_the_system_is_the_one_a_master_runs(vessel, unpacked, duration, seed, sea, parameters,
                                             closed):
    """Every version's observer in the connected loop gives the bits of the
    FMI 2.0 observer in quaystone.systems' libcosim lockstep: the vessel's
    outputs of point k feed the observer's step k."""
    skip_closed_fmi1(unpacked, closed)
    from quaystone import packaged
    steps = lockstep.steps_of(duration)
    vessel_parameters = ranges.vessel_parameters(sea, duration, seed, vessel.layout)
    expected = run_system(vessel.path, packaged.fmu("Quaystone-fmi2.fmu"), steps,
                          closed_loop=closed, master=LIBCOSIM,
                          vessel_parameters=vessel_parameters, observer_parameters=parameters)
    truth, values = system(vessel, unpacked, duration, seed, sea, parameters, closed)
    same_bits(truth.time, expected.time, "communication points")
    for i, name in enumerate(NAMES):
        same_bits(values[:, i], expected.observer[name], name)
    for field, name in (("force", "controlForce"), ("measured", "measuredPosition"),
                        ("position", "truePosition"), ("velocity", "trueVelocity"),
                        ("wave", "waveMotion"), ("environment", "environmentalForce")):
        for i in range(3):
            same_bits(getattr(truth, field)[:, i], expected.vessel[f"{name}[{i + 1}]"],
                      f"{name}[{i + 1}]")


FAILURES = [
    # (what, vessel parameters, observer parameters, closed loop, message)
    ("the observer's estimate overflows into the vessel's inputs", {},
     {"cutoffFrequency[1]": 1e300}, True,
     "the vessel failed at t = 0.1 s: the FMU could not set the inputs (status error)"),
    ("the ship's motion overflows into the observer's inputs", {"meanForce[1]": 1e308}, {},
     False, "the observer failed at t = 0.2 s: the FMU could not set the inputs (status error)"),
    ("a parameter the vessel refuses", {"mass": -1.0}, {}, False,
     "the vessel failed in the initialisation: "),
]


@pytest.mark.parametrize("vessel_parameters,parameters,closed,message",
                         [f[1:] for f in FAILURES], ids=[f[0] for f in FAILURES])
def test_a_failing_call_fails_both_system_loops_alike(vessel, unpacked, vessel_parameters,
                                                      parameters, closed, message):
    skip_closed_fmi1(unpacked, closed)
    if unpacked.version == "1.0" and message.startswith("the observer failed"):
        pytest.skip("the FMI 1.0 observer takes non-finite inputs")
    messages = []
    for loop, in_turn in [("plain", False), ("compiled", False)] + ([] if closed else
                                                                    [("compiled", True)]):
        with pytest.raises(RunError) as caught:
            lockstep.run(vessel, unpacked, 50, dict(vessel_parameters, seed=1), parameters,
                         closed_loop=closed, loop=loop, in_turn=in_turn)
        messages.append(str(caught.value))
    assert all(m == messages[0] for m in messages), messages
    assert messages[0].startswith(message), messages[0]


def test_the_connected_loop_refuses_feeds_that_are_not_the_partners_outputs(vessel, unpacked):
    observer = lockstep._Partner(unpacked, True, fmu_layer.FORCE + fmu_layer.MEASURED, NAMES, 11)
    ship = lockstep._Partner(vessel, True, (), lockstep.VESSEL_OUTPUTS, 11)
    times, sizes = lockstep.schedule(10)
    observer.protocol.instantiate()
    ship.protocol.instantiate()
    try:
        with pytest.raises(ValueError, match="observer's inputs are not"):
            _stepper.connected(ship.slot(observer.seen), observer.slot(ship.seen.copy()),
                               times, sizes, 0, 10, False)
        with pytest.raises(ValueError, match="vessel's inputs are not"):
            _stepper.connected(ship.slot(observer.seen.copy()), observer.slot(ship.seen),
                               times, sizes, 0, 10, True)
    finally:
        ship.protocol.free()
        observer.protocol.free()


# A step size the vessel refuses at step `at` (the observer takes it): the
# connected loop interleaved and in turn fail at the same call with the same
# rows seen before it; at the first step, at a step inside the run, and where
# the observer's inputs overflow first (the vessel's push is too strong).
TURN_FAILURES = [("at the first step", 0, {}), ("inside the run", 37, {}),
                 ("after the observer's own failure", 37, {"meanForce[1]": 1e308})]


@pytest.mark.parametrize("at,vessel_parameters", [f[1:] for f in TURN_FAILURES],
                         ids=[f[0] for f in TURN_FAILURES])
def test_a_system_in_turn_fails_where_it_fails_interleaved(vessel, unpacked, at,
                                                           vessel_parameters):
    if unpacked.version == "1.0" and vessel_parameters:
        pytest.skip("the FMI 1.0 observer takes non-finite inputs")
    times, sizes = lockstep.schedule(50)
    sizes[at] = 0.05
    outcomes = []
    for in_turn in (False, True):
        ship = lockstep._Partner(vessel, True, (), lockstep.VESSEL_OUTPUTS, 51)
        observer = lockstep._Partner(unpacked, True, fmu_layer.FORCE + fmu_layer.MEASURED,
                                     NAMES, 51)
        ship.seen[:] = observer.seen[:] = np.nan
        try:
            lockstep._initialise(ship, observer, 0.0, dict(vessel_parameters, seed=3), {},
                                 False)
            failure = _stepper.connected(ship.slot(observer.seen), observer.slot(ship.seen),
                                         times, sizes, 0, 50, False, in_turn)
        finally:
            ship.protocol.free()
            observer.protocol.free()
        outcomes.append((failure, observer.seen))
    (failure, observer_seen), (turn_failure, turn_observer) = outcomes
    assert failure is not None and failure[:4] == turn_failure[:4]
    assert failure[:2] == ((1, 2) if vessel_parameters else (0, at)), failure
    same_bits(turn_observer, observer_seen, "the observer's outputs")
    assert turn_failure == failure


@pytest.mark.parametrize("steps", [0, 1, 4000, 864_001])
def test_the_runs_schedule_is_libcosims_bit_for_bit(steps):
    points, sizes = LIBCOSIM.schedule(steps)
    times, step_sizes = lockstep.schedule(steps)
    same_bits(times, np.array(points), "communication points")
    same_bits(step_sizes, np.array(sizes, dtype=float), "step sizes")
