"""The truth simulator in plain Python, as the demo had it before its time
loop was compiled: the reference that test_truth.py holds the compiled one to.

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
run on every machine.
"""

import math
from dataclasses import dataclass

import numpy as np

STEP = 0.1          # communication step of the observer, s
SUBSTEPS = 10       # truth integration steps per communication step
DEFAULT_DURATION = 400.0
DEFAULT_SEED = 1


@dataclass(frozen=True)
class Hull:
    """Rigid-body and damping data of the vessel (the observer's defaults)."""
    mass: float = 2365000.0
    mass_factor: float = 1.4
    yaw_inertia: float = 2351795416.6667
    linear_damping: tuple = (30000.0, 45000.0, 100000000.0)
    quadratic_surge: float = 5637.5
    quadratic_sway: float = 27418.0

    def inertia(self):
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
MANOEUVRE = (
    (100.0, 250.0, 30.0, 15.0, 0.0, "move 30 m N, 15 m E"),
    (250.0, 330.0, 30.0, 15.0, math.radians(30.0), "turn to 30 deg"),
)


def phases():
    """(start, end, label) of each manoeuvre, for the plot."""
    return [(m[0], m[1], m[5]) for m in MANOEUVRE]


@dataclass
class Scenario:
    """Signals at the communication points; arrays of shape (n,) or (n, 3)."""
    time: np.ndarray
    force: np.ndarray           # commanded surge force N, sway force N, yaw moment N.m
    measured: np.ndarray        # measured north m, east m, heading rad
    position: np.ndarray        # true low-frequency north, east, heading
    velocity: np.ndarray        # true earth-frame velocity: north m/s, east m/s, yaw rate rad/s
    wave: np.ndarray            # true wave-induced motion in the measurement
    environment: np.ndarray     # true environmental force (earth frame)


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


def reference(t):
    """Desired pose, its rate and its acceleration at time t (earth frame)."""
    pos = [0.0, 0.0, 0.0]
    vel = [0.0, 0.0, 0.0]
    acc = [0.0, 0.0, 0.0]
    start = (0.0, 0.0, 0.0)
    for t0, t1, *target, _ in MANOEUVRE:
        s, ds, dds = _blend(t, t0, t1)
        for i in range(3):
            d = target[i] - start[i]
            pos[i] += d * s
            vel[i] += d * ds
            acc[i] += d * dds
        start = target
    return pos, vel, acc


class Controller:
    """PID on the pose error in the earth frame with feed-forward of the
    reference acceleration and damping, turned into body-frame thrust."""

    def __init__(self, hull, initial_force):
        inertia = hull.inertia()
        bandwidth = (0.06, 0.06, 0.1)      # rad/s
        zeta = 0.8
        self.kp = [inertia[i] * bandwidth[i] ** 2 for i in range(3)]
        self.kd = [2.0 * zeta * bandwidth[i] * inertia[i] for i in range(3)]
        self.ki = [self.kp[i] * bandwidth[i] / 10.0 for i in range(3)]
        self.inertia = inertia
        self.damping = hull.linear_damping
        # Start in equilibrium, as after a long spell of station keeping: the
        # integral already cancels the environmental force.
        self.integral = [initial_force[i] / self.ki[i] for i in range(3)]

    def command(self, t, pose, earth_velocity, dt):
        ref_pos, ref_vel, ref_acc = reference(t)
        earth = [0.0, 0.0, 0.0]
        for i in range(3):
            e = pose[i] - ref_pos[i]
            de = earth_velocity[i] - ref_vel[i]
            self.integral[i] += e * dt
            earth[i] = (-self.kp[i] * e - self.kd[i] * de - self.ki[i] * self.integral[i]
                        + self.inertia[i] * ref_acc[i] + self.damping[i] * ref_vel[i])
        c, s = math.cos(pose[2]), math.sin(pose[2])
        return (c * earth[0] + s * earth[1], -s * earth[0] + c * earth[1], earth[2])


def _vessel_rate(hull, inertia, pose, nu, tau, bias):
    """Rates of the pose (earth frame) and of the body velocity."""
    c, s = math.cos(pose[2]), math.sin(pose[2])
    u, v, r = nu
    pose_rate = (c * u - s * v, s * u + c * v, r)
    body_bias = (c * bias[0] + s * bias[1], -s * bias[0] + c * bias[1], bias[2])
    d = hull.linear_damping
    drag = (d[0] * u + abs(u) * u * hull.quadratic_surge,
            d[1] * v + abs(v) * v * hull.quadratic_sway,
            d[2] * r)
    nu_rate = tuple((tau[i] + body_bias[i] - drag[i]) / inertia[i] for i in range(3))
    return pose_rate, nu_rate


def _rk4(hull, inertia, pose, nu, tau, bias, h):
    def f(p, n):
        return _vessel_rate(hull, inertia, p, n, tau, bias)

    def add(x, k, a):
        return tuple(x[i] + a * k[i] for i in range(3))

    p1, n1 = f(pose, nu)
    p2, n2 = f(add(pose, p1, h / 2), add(nu, n1, h / 2))
    p3, n3 = f(add(pose, p2, h / 2), add(nu, n2, h / 2))
    p4, n4 = f(add(pose, p3, h), add(nu, n3, h))
    pose = tuple(pose[i] + h / 6 * (p1[i] + 2 * p2[i] + 2 * p3[i] + p4[i]) for i in range(3))
    nu = tuple(nu[i] + h / 6 * (n1[i] + 2 * n2[i] + 2 * n3[i] + n4[i]) for i in range(3))
    return pose, nu


def simulate(duration=DEFAULT_DURATION, seed=DEFAULT_SEED, hull=Hull(), sea=Sea(), progress=None):
    """Runs the truth model and makes the measurements; returns a Scenario."""
    n = int(round(duration / STEP)) + 1
    rng = np.random.default_rng(seed)
    h = STEP / SUBSTEPS
    inertia = hull.inertia()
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

    bias = [sea.mean_force[i] + slow[i] for i in range(3)]
    controller = Controller(hull, bias)
    pose = (0.0, 0.0, 0.0)
    nu = (0.0, 0.0, 0.0)

    time = np.arange(n) * STEP
    force = np.empty((n, 3))
    position = np.empty((n, 3))
    velocity = np.empty((n, 3))
    wave = np.empty((n, 3))
    environment = np.empty((n, 3))
    for k in range(n):
        t = time[k]
        c, s = math.cos(pose[2]), math.sin(pose[2])
        earth_velocity = (c * nu[0] - s * nu[1], s * nu[0] + c * nu[1], nu[2])
        position[k] = pose
        velocity[k] = earth_velocity
        wave[k] = x2
        tau = controller.command(t, pose, earth_velocity, STEP)
        force[k] = tau
        bias = [sea.mean_force[i] + slow[i] for i in range(3)]
        environment[k] = bias
        for j in range(SUBSTEPS):
            pose, nu = _rk4(hull, inertia, pose, nu, tau, bias, h)
            for i in range(3):
                x2[i] += h * (-w0 * w0 * x1[i] - 2.0 * lam * w0 * x2[i]) + gain[i] * wave_kicks[k, j, i]
                x1[i] += h * x2[i]
        for i in range(3):
            slow[i] = decay * slow[i] + drive[i] * force_kicks[k, i]
        if progress is not None:
            progress.update(k + 1)

    measured = position + wave + noise
    return Scenario(time, force, measured, position, velocity, wave, environment)
