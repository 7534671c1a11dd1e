"""The compiled step loop against the plain one, bit for bit, on every FMI
version: the same outputs (and the variables the demo reads besides), the
same failures with the same messages, chunked or whole, and several
instances stepped in lockstep as each alone."""

import numpy as np
import pytest

from quaystone import _stepper, scenario
from quaystone import fmu as fmu_layer
from quaystone.errors import RunError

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
    index = np.minimum((time / scenario.STEP).astype(int), len(truth.time) - 1)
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
def test_compiled_loop_gives_the_plain_loops_bits(unpacked, duration, seed, parameters, names):
    sea = scenario.Sea(wave_frequency=0.3 + seed * 0.05)
    truth = scenario.simulate(duration=duration, seed=seed, sea=sea)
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


def test_reading_the_demos_variables_changes_no_output(unpacked):
    truth = scenario.simulate(duration=150.0, seed=2)
    alone = unpacked.trace(truth.time, truth.force, truth.measured, {}, NAMES)
    with_reads = unpacked.trace(truth.time, truth.force, truth.measured, {}, DEMO_NAMES)
    same_bits(with_reads[:, :len(NAMES)], alone, "outputs with the extra reads")


def test_uneven_communication_points_give_the_same_bits(unpacked):
    truth = scenario.simulate(duration=200.0, seed=5)
    time, force, measured = irregular(truth, 5)
    plain = unpacked.trace(time, force, measured, {}, DEMO_NAMES, loop="plain")
    same_bits(unpacked.trace(time, force, measured, {}, DEMO_NAMES), plain, "uneven steps")


@pytest.mark.parametrize("where", [2, 57])
def test_a_failing_step_fails_both_loops_alike(unpacked, where):
    # A step past the stop time (the last communication point), refused by
    # every FMI version's step.
    truth = scenario.simulate(duration=10.0, seed=1)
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


def test_instances_in_lockstep_step_as_each_alone(fmu, unpacked):
    # Two copies of the FMU, each unpacked and loaded on its own, stepped
    # together by one call, as a vessel model and the observer will be.
    other = fmu_layer.Fmu.unpack(fmu, unpacked.description)
    try:
        first = scenario.simulate(duration=60.0, seed=3)
        second = scenario.simulate(duration=60.0, seed=4, sea=scenario.Sea(wave_frequency=0.6))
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


def test_the_loop_refuses_arrays_too_short_for_its_steps(unpacked):
    truth = scenario.simulate(duration=5.0, seed=1)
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


def test_a_closed_library_is_refused(fmu):
    loaded = fmu_layer.Fmu.unpack(fmu, fmu_layer.read_description(fmu))
    truth = scenario.simulate(duration=5.0, seed=1)
    run, library = instance(loaded, truth.time, truth.force, truth.measured, {})
    run.protocol.free()
    loaded.close()
    with pytest.raises(ValueError, match="not loaded"):
        _stepper.run([run.slot(library)], run.times, run.steps, 0, 3)
