"""The truth simulator the demo and the campaigns had before the vessel FMU,
kept for test_statistics.py, which holds the vessel's statistics against it.

The built-in scenario: a simulated vessel with a known truth.

The vessel holds station, makes a slow move to the north-east, turns its bow
30 degrees and holds station again. The truth model has the same hull as the
observer's defaults (mass, added-mass factor, yaw inertia, linear and
quadratic damping) and a slowly varying environmental force; the measurement
adds a wave-induced oscillation and sensor noise to the true low-frequency
motion. A PID controller with feed-forward on the true low-frequency motion
computes the commanded thrust, so the thrust does not react to the waves,
as a DP system with a working wave filter would behave.

Everything random comes from one seeded generator, so a seed gives the same
run on every machine. The random numbers are drawn here, in Python; the time
loop (RK4 at 0.01 s) is compiled by numba, with each operation in the order
the plain-Python loop had, and no fused multiply-add, so the results are the
same bits.
"""

import math
from dataclasses import dataclass
from typing import Any

import numpy as np
from numba import njit

STEP = 0.1          # communication step of the observer, s
SUBSTEPS = 10       # truth integration steps per communication step
DEFAULT_DURATION = 400.0
DEFAULT_SEED = 1
CHUNK = 250         # communication steps between two progress updates


@dataclass(frozen=True)
class Hull:
    """Rigid-body and damping data of the vessel (the observer's defaults)."""
    mass: float = 2365000.0
    mass_factor: float = 1.4
    yaw_inertia: float = 2351795416.6667
    linear_damping: tuple = (30000.0, 45000.0, 100000000.0)
    quadratic_surge: float = 5637.5
    quadratic_sway: float = 27418.0

    def inertia(self) -> tuple[float, float, float]:
        m = self.mass_factor * self.mass
        return (m, m, self.yaw_inertia)


@dataclass(frozen=True)
class Sea:
    """Wave motion, environmental force and sensor noise, per degree of
    freedom (north, east, heading)."""
    wave_frequency: float = 0.4                 # rad/s, the observer's default
    wave_damping: float = 0.1                   # relative damping, likewise
    wave_rms: tuple = (0.8, 0.9, math.radians(1.5))        # m, m, rad
    noise_rms: tuple = (0.25, 0.25, math.radians(0.3))     # m, m, rad
    mean_force: tuple = (30.0e3, -20.0e3, 0.3e6)           # N, N, N.m (earth frame)
    force_variation: tuple = (8.0e3, 8.0e3, 0.15e6)        # RMS of the slow part
    force_time_constant: float = 600.0                     # s


# The manoeuvre: (start time s, end time s, target north m, east m, heading rad, label).
Manoeuvre = tuple[tuple[float, float, float, float, float, str], ...]
MANOEUVRE = (
    (100.0, 250.0, 30.0, 15.0, 0.0, "move 30 m N, 15 m E"),
    (250.0, 330.0, 30.0, 15.0, math.radians(30.0), "turn to 30 deg"),
)


def phases(manoeuvre: Manoeuvre = MANOEUVRE) -> list[tuple[float, float, str]]:
    """(start, end, label) of each manoeuvre, for the plot."""
    return [(m[0], m[1], m[5]) for m in manoeuvre]


@dataclass
class Scenario:
    """Signals at the communication points; arrays of shape (n,) or (n, 3)."""
    time: np.ndarray
    force: np.ndarray           # commanded surge force N, sway force N, yaw moment N.m
    measured: np.ndarray        # measured north m, east m, heading rad
    position: np.ndarray        # true low-frequency north, east, heading
    velocity: np.ndarray        # true earth-frame velocity: north m/s, east m/s, yaw rate rad/s
    wave: np.ndarray            # true wave-induced motion in the measurement
    environment: np.ndarray     # true environmental force: north N, east N, yaw N.m (earth frame)


def _controller_gains(hull):
    """PID gains on the pose error in the earth frame: rows kp, kd, ki."""
    inertia = hull.inertia()
    bandwidth = (0.06, 0.06, 0.1)      # rad/s
    zeta = 0.8
    kp = [inertia[i] * bandwidth[i] ** 2 for i in range(3)]
    kd = [2.0 * zeta * bandwidth[i] * inertia[i] for i in range(3)]
    ki = [kp[i] * bandwidth[i] / 10.0 for i in range(3)]
    return np.array([kp, kd, ki])


def simulate(duration: float = DEFAULT_DURATION, seed: int = DEFAULT_SEED, hull: Hull = Hull(),
             sea: Sea = Sea(), progress: Any = None,
             manoeuvre: Manoeuvre = MANOEUVRE) -> "Scenario":
    """Runs the truth model and makes the measurements; returns a Scenario."""
    n = int(round(duration / STEP)) + 1
    rng = np.random.default_rng(seed)
    h = STEP / SUBSTEPS
    w0, lam = sea.wave_frequency, sea.wave_damping

    # Wave model per degree of freedom: x1' = x2, x2' = -w0^2 x1 - 2 lam w0 x2 + k w,
    # measured wave motion x2. White noise of unit intensity gives
    # var(x2) = k^2 / (4 lam w0) and var(x1) = var(x2) / w0^2; start stationary.
    gain = [sea.wave_rms[i] * math.sqrt(4.0 * lam * w0) for i in range(3)]
    x2 = [sea.wave_rms[i] * rng.standard_normal() for i in range(3)]
    x1 = [sea.wave_rms[i] / w0 * rng.standard_normal() for i in range(3)]
    wave_kicks = rng.standard_normal((n, SUBSTEPS, 3)) * math.sqrt(h)

    # Slowly varying environmental force: mean plus a first-order Gauss-Markov part.
    decay = math.exp(-STEP / sea.force_time_constant)
    drive = [sea.force_variation[i] * math.sqrt(1.0 - decay * decay) for i in range(3)]
    slow = [sea.force_variation[i] * rng.standard_normal() for i in range(3)]
    force_kicks = rng.standard_normal((n, 3))
    noise = rng.standard_normal((n, 3)) * np.asarray(sea.noise_rms)

    gains = _controller_gains(hull)
    # Start in equilibrium, as after a long spell of station keeping: the
    # integral already cancels the environmental force.
    integral = [(sea.mean_force[i] + slow[i]) / gains[2, i] for i in range(3)]
    state = np.array([0.0] * 6 + x1 + x2 + slow + integral)
    d = hull.linear_damping
    vessel = np.array([*hull.inertia(), d[0], d[1], d[2],
                       hull.quadratic_surge, hull.quadratic_sway])
    waves = np.array([h, w0, lam, decay, *gain, *drive, *sea.mean_force])
    plan = np.array([m[:5] for m in manoeuvre], dtype=np.float64).reshape(-1, 5)

    time = np.arange(n) * STEP
    force = np.empty((n, 3))
    position = np.empty((n, 3))
    velocity = np.empty((n, 3))
    wave = np.empty((n, 3))
    environment = np.empty((n, 3))
    for k0 in range(0, n, CHUNK):
        k1 = min(k0 + CHUNK, n)
        _advance(k0, k1, time, state, vessel, gains, waves, plan, wave_kicks, force_kicks,
                 force, position, velocity, wave, environment)
        if progress is not None:
            progress.update(k1)

    measured = position + wave + noise
    return Scenario(time, force, measured, position, velocity, wave, environment)


# The compiled time loop: compiled at first use in a process.

@njit(nogil=True)
def _blend(t, t0, t1):
    """Smooth 0-to-1 step (quintic) between t0 and t1 and its first two derivatives."""
    if t <= t0:
        return 0.0, 0.0, 0.0
    if t >= t1:
        return 1.0, 0.0, 0.0
    T = t1 - t0
    s = (t - t0) / T
    return (s * s * s * (10.0 - 15.0 * s + 6.0 * s * s),
            30.0 * s * s * (1.0 - s) * (1.0 - s) / T,
            60.0 * s * (1.0 - s) * (1.0 - 2.0 * s) / (T * T))


@njit(nogil=True)
def _rates(vessel, p0, p1, p2, u, v, r, tau, bias):
    """Rates of the pose (earth frame) and of the body velocity."""
    c, s = math.cos(p2), math.sin(p2)
    body0 = c * bias[0] + s * bias[1]
    body1 = -s * bias[0] + c * bias[1]
    drag0 = vessel[3] * u + abs(u) * u * vessel[6]
    drag1 = vessel[4] * v + abs(v) * v * vessel[7]
    drag2 = vessel[5] * r
    return (c * u - s * v, s * u + c * v, r,
            (tau[0] + body0 - drag0) / vessel[0],
            (tau[1] + body1 - drag1) / vessel[1],
            (tau[2] + bias[2] - drag2) / vessel[2])


@njit(nogil=True)
def _advance(k0, k1, time, state, vessel, gains, waves, plan, wave_kicks, force_kicks,
             force, position, velocity, wave, environment):
    """Communication steps k0 to k1 - 1 of the truth; state holds pose, body
    velocity, wave states x1 and x2, the slow force and the PID integral."""
    h, w0, lam, decay = waves[0], waves[1], waves[2], waves[3]
    p0, p1, p2, u, v, r = state[0], state[1], state[2], state[3], state[4], state[5]
    tau = np.empty(3)
    bias = np.empty(3)
    ref = np.empty(9)
    earth = np.empty(3)
    for k in range(k0, k1):
        t = time[k]
        c, s = math.cos(p2), math.sin(p2)
        e0 = c * u - s * v
        e1 = s * u + c * v
        position[k, 0], position[k, 1], position[k, 2] = p0, p1, p2
        velocity[k, 0], velocity[k, 1], velocity[k, 2] = e0, e1, r
        for i in range(3):
            wave[k, i] = state[9 + i]

        # The reference pose, rate and acceleration of the manoeuvre at t.
        ref[:] = 0.0
        start0, start1, start2 = 0.0, 0.0, 0.0
        for m in range(plan.shape[0]):
            b, db, ddb = _blend(t, plan[m, 0], plan[m, 1])
            target = (plan[m, 2], plan[m, 3], plan[m, 4])
            d0 = target[0] - start0
            d1 = target[1] - start1
            d2 = target[2] - start2
            ref[0] += d0 * b
            ref[1] += d1 * b
            ref[2] += d2 * b
            ref[3] += d0 * db
            ref[4] += d1 * db
            ref[5] += d2 * db
            ref[6] += d0 * ddb
            ref[7] += d1 * ddb
            ref[8] += d2 * ddb
            start0, start1, start2 = target

        # PID with feed-forward, turned into body-frame thrust.
        pose = (p0, p1, p2)
        earth_velocity = (e0, e1, r)
        for i in range(3):
            err = pose[i] - ref[i]
            derr = earth_velocity[i] - ref[3 + i]
            state[15 + i] += err * STEP
            earth[i] = (-gains[0, i] * err - gains[1, i] * derr - gains[2, i] * state[15 + i]
                        + vessel[i] * ref[6 + i] + vessel[3 + i] * ref[3 + i])
        tau[0] = c * earth[0] + s * earth[1]
        tau[1] = -s * earth[0] + c * earth[1]
        tau[2] = earth[2]
        force[k, 0], force[k, 1], force[k, 2] = tau[0], tau[1], tau[2]
        for i in range(3):
            bias[i] = waves[10 + i] + state[12 + i]
            environment[k, i] = bias[i]

        for j in range(SUBSTEPS):
            a, hh = h / 2, h
            k1p0, k1p1, k1p2, k1u, k1v, k1r = _rates(vessel, p0, p1, p2, u, v, r, tau, bias)
            k2p0, k2p1, k2p2, k2u, k2v, k2r = _rates(
                vessel, p0 + a * k1p0, p1 + a * k1p1, p2 + a * k1p2,
                u + a * k1u, v + a * k1v, r + a * k1r, tau, bias)
            k3p0, k3p1, k3p2, k3u, k3v, k3r = _rates(
                vessel, p0 + a * k2p0, p1 + a * k2p1, p2 + a * k2p2,
                u + a * k2u, v + a * k2v, r + a * k2r, tau, bias)
            k4p0, k4p1, k4p2, k4u, k4v, k4r = _rates(
                vessel, p0 + hh * k3p0, p1 + hh * k3p1, p2 + hh * k3p2,
                u + hh * k3u, v + hh * k3v, r + hh * k3r, tau, bias)
            sixth = h / 6
            p0 = p0 + sixth * (k1p0 + 2 * k2p0 + 2 * k3p0 + k4p0)
            p1 = p1 + sixth * (k1p1 + 2 * k2p1 + 2 * k3p1 + k4p1)
            p2 = p2 + sixth * (k1p2 + 2 * k2p2 + 2 * k3p2 + k4p2)
            u = u + sixth * (k1u + 2 * k2u + 2 * k3u + k4u)
            v = v + sixth * (k1v + 2 * k2v + 2 * k3v + k4v)
            r = r + sixth * (k1r + 2 * k2r + 2 * k3r + k4r)
            for i in range(3):
                x1, x2 = state[6 + i], state[9 + i]
                x2 += h * (-w0 * w0 * x1 - 2.0 * lam * w0 * x2) + waves[4 + i] * wave_kicks[k, j, i]
                state[9 + i] = x2
                state[6 + i] = x1 + h * x2
        for i in range(3):
            state[12 + i] = decay * state[12 + i] + waves[7 + i] * force_kicks[k, i]
    state[0], state[1], state[2], state[3], state[4], state[5] = p0, p1, p2, u, v, r
