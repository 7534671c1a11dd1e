"""The vessel against the demo's former truth simulator (truth_simulator.py): the
same physics with other random numbers. Without waves, noise and force
variation the two agree to rounding; with them, the RMS wave motion, the RMS
noise and the RMS of the thrust that holds the varying force agree within
their sampling error over many seeds.

    python tests/vessel/test_statistics.py      # prints the figures (VESSEL_PROBE set)
"""

import math

import numpy as np

import probe
import truth_simulator as scenario
import vessel_reference as ref

VR = ref.VR
AXES = ("north", "east", "heading")
FAR = 1e9  # a manoeuvre that never starts: station keeping


def vessel_parameters(sea, manoeuvre=True):
    p = list(ref.DEFAULTS)
    for i in range(3):
        p[VR["waveFrequency"] + i] = sea.wave_frequency
        p[VR["waveDamping"] + i] = sea.wave_damping
        p[VR["waveRms"] + i] = sea.wave_rms[i]
        p[VR["noiseRms"] + i] = sea.noise_rms[i]
        p[VR["meanForce"] + i] = sea.mean_force[i]
        p[VR["forceVariation"] + i] = sea.force_variation[i]
        p[VR["forceTimeConstant"] + i] = sea.force_time_constant
    if not manoeuvre:
        for name in ("moveStart", "moveEnd", "turnStart", "turnEnd"):
            p[VR[name]] = FAR
    return p


def vessel_run(sea, seed, duration, manoeuvre=True):
    """time, thrust, measured, position, velocity, wave, force as arrays (n, 3)."""
    steps = int(round(duration / 0.1))
    flat = probe.Probe(vessel_parameters(sea, manoeuvre), seed).run(steps)
    reals = np.ctypeslib.as_array(flat).reshape(steps + 1, probe.REAL_COUNT)

    def block(name):
        return reals[:, VR[name]:VR[name] + 3].copy()

    return dict(time=np.arange(steps + 1) * 0.1, force=block("controlForce"),
                measured=block("measuredPosition"), position=block("truePosition"),
                velocity=block("trueVelocity"), wave=block("waveMotion"),
                environment=block("environmentalForce"))


def truth_run(sea, seed, duration, manoeuvre=True):
    run = scenario.simulate(duration=duration, seed=seed, sea=sea,
                            manoeuvre=scenario.MANOEUVRE if manoeuvre else ())
    return dict(time=run.time, force=run.force, measured=run.measured, position=run.position,
                velocity=run.velocity, wave=run.wave)


QUIET = scenario.Sea(wave_rms=(0.0, 0.0, 0.0), noise_rms=(0.0, 0.0, 0.0),
                     force_variation=(0.0, 0.0, 0.0))


def deterministic_differences(duration=400.0):
    """Largest difference of each signal between the two on a quiet sea."""
    a, b = vessel_run(QUIET, 1, duration), truth_run(QUIET, 1, duration)
    return {name: np.max(np.abs(a[name] - b[name]), axis=0)
            for name in ("force", "measured", "position", "velocity", "wave")}


def test_the_deterministic_part_agrees_with_the_truth_simulator():
    d = deterministic_differences()
    # positions and headings to 1e-9 m and rad, velocities to 1e-11, thrust to 1e-4 N
    assert np.all(d["position"] < 1e-9), d["position"]
    assert np.all(d["measured"] < 1e-9), d["measured"]
    assert np.all(d["velocity"] < 1e-11), d["velocity"]
    assert np.all(d["force"] < 1e-4), d["force"]
    assert np.all(d["wave"] == 0.0)


def rms(x, axis=0):
    return np.sqrt(np.mean(x * x, axis=axis))


def per_seed(run, sea, seeds, duration, statistic, manoeuvre=True):
    return np.array([statistic(run(sea, s, duration, manoeuvre)) for s in seeds])


# The statistics, per run and axis: RMS wave motion, RMS noise (measurement
# minus truth minus wave motion), and the RMS of the thrust's deviation from
# what holds the mean force in station keeping (the force variation, as the
# controller follows it).
def wave_rms(r):
    return rms(r["wave"])


def noise_rms(r):
    return rms(r["measured"] - r["position"] - r["wave"])


def thrust_variation(sea):
    mean = np.asarray(sea.mean_force)
    return lambda r: rms(r["force"] + mean)


STATISTICS = {
    "wave motion": (scenario.Sea(), wave_rms, 32, 2000.0, True),
    "noise": (scenario.Sea(), noise_rms, 8, 400.0, True),
    # A shorter time constant, so that each run holds many independent spells.
    "thrust variation": (scenario.Sea(force_time_constant=60.0), None, 64, 3000.0, False),
}


def compare(name):
    """Per axis: the vessel's and the truth simulator's mean statistic over
    the seeds, and their difference in standard errors."""
    sea, statistic, count, duration, manoeuvre = STATISTICS[name]
    statistic = statistic or thrust_variation(sea)
    seeds = range(1, count + 1)
    a = per_seed(vessel_run, sea, seeds, duration, statistic, manoeuvre)
    b = per_seed(truth_run, sea, seeds, duration, statistic, manoeuvre)
    error = np.sqrt(a.var(axis=0, ddof=1) / count + b.var(axis=0, ddof=1) / count)
    return a.mean(axis=0), b.mean(axis=0), (a.mean(axis=0) - b.mean(axis=0)) / error


def test_the_random_parts_agree_within_their_sampling_error():
    for name in STATISTICS:
        ours, theirs, z = compare(name)
        assert np.all(np.abs(z) < 4.0), f"{name}: {ours} against {theirs}, z = {z}"


def test_the_environmental_force_varies_as_set():
    # The output itself: stationary from the start, so the value at any
    # point over many seeds has the RMS of the variation.
    sea = scenario.Sea()
    values = np.array([vessel_run(sea, s, 50.0, False)["environment"][[0, -1]] for s in range(400)])
    deviation = values - np.asarray(sea.mean_force)
    observed = rms(deviation.reshape(-1, 3))
    # 800 nearly independent values: the RMS within 4 standard errors (1/sqrt(2 n))
    assert np.all(np.abs(observed / np.asarray(sea.force_variation) - 1.0) < 4.0 / math.sqrt(1600))


def main():
    d = deterministic_differences()
    print("quiet sea, 400 s: largest differences (north, east, heading)")
    for name, v in d.items():
        print(f"  {name:10s} " + "  ".join(f"{x:.3g}" for x in v))
    for name in STATISTICS:
        ours, theirs, z = compare(name)
        print(f"{name}: vessel " + ", ".join(f"{x:.5g}" for x in ours)
              + "; truth simulator " + ", ".join(f"{x:.5g}" for x in theirs)
              + "; z " + ", ".join(f"{x:+.2f}" for x in z))


if __name__ == "__main__":
    main()
