"""A second reading of the vessel simulation, in plain Python, from the
algorithm docs/vessel.md gives and not from the C++ sources.

Python floats are IEEE doubles and every operation is rounded on its own, so
written in the documented order the arithmetic gives the library's bits.
The sine and cosine of the headings follow the documented polynomial, with
the exact values rounded to the nearest double, from mpmath
(tests/trig/oracle.py), where it hands over to the correctly rounded ones;
the logarithm and the exponential follow the documented construction; the
generator is integer arithmetic, the ziggurat's layers those that
src/vessel/make_ziggurat.py computes in mpmath. Nothing here comes from the
platform's C library, and nothing imports the generated table: the value
references below are written out by hand, so that a slip in the table shows
up as a difference.
"""

import math
import os
import struct
import sys

_HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(_HERE, os.pardir, "trig"))
sys.path.insert(0, os.path.join(_HERE, os.pardir, os.pardir, "src", "vessel"))
import make_ziggurat  # noqa: E402
import oracle  # noqa: E402

MASK = (1 << 64) - 1

# ---- value references ---------------------------------------------------------

VR = {
    "mass": 0, "massFactor": 1, "yawInertia": 2, "linearDamping": 3, "quadraticDamping": 6,
    "waveFrequency": 8, "waveDamping": 11, "waveRms": 14, "noiseRms": 17, "meanForce": 20,
    "forceVariation": 23, "forceTimeConstant": 26, "moveNorth": 29, "moveEast": 30, "turn": 31,
    "moveStart": 32, "moveEnd": 33, "turnStart": 34, "turnEnd": 35, "controllerBandwidth": 36,
    "controllerDamping": 39, "estimatedPosition": 40, "estimatedVelocity": 43,
    "controlForce": 46, "measuredPosition": 49, "truePosition": 52, "trueVelocity": 55,
    "waveMotion": 58, "environmentalForce": 61,
}
REAL_COUNT = 64
PARAMETER_COUNT = 40

DEFAULTS = ([2365000.0, 1.4, 2351795416.6667, 30000.0, 45000.0, 100000000.0, 5637.5, 27418.0]
            + [0.4] * 3 + [0.1] * 3 + [0.8, 0.9, math.radians(1.5)]
            + [0.25, 0.25, math.radians(0.3)] + [30.0e3, -20.0e3, 0.3e6]
            + [8.0e3, 8.0e3, 0.15e6] + [600.0] * 3
            + [30.0, 15.0, math.radians(30.0), 100.0, 250.0, 250.0, 330.0]
            + [0.06, 0.06, 0.1, 0.8])
assert len(DEFAULTS) == PARAMETER_COUNT

STEP = 0.1
SUBSTEPS = 10


def to_bits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def to_double(bits):
    return struct.unpack("<d", struct.pack("<Q", bits))[0]


_SIN_COS = {}


def sin_cos(x):
    """Correctly rounded (sin x, cos x), cached by the argument's bits."""
    key = to_bits(x)
    pair = _SIN_COS.get(key)
    if pair is None:
        if len(_SIN_COS) > 1 << 20:
            _SIN_COS.clear()
        s, c = oracle.sin_cos_bits(x)
        pair = _SIN_COS[key] = (to_double(s), to_double(c))
    return pair


# ---- the headings' sine and cosine ------------------------------------------------

SIN_COS_LIMIT = 2.0 ** 19
TWO_OVER_PI = float.fromhex("0x1.45f306dc9c883p-1")
ROUND = float.fromhex("0x1.8p52")
HALF_PI = [float.fromhex("0x1.921fb544p+0"), float.fromhex("0x1.0b4611a6p-34"),
           float.fromhex("0x1.3198a2e037073p-69")]
SIN_SERIES = [(-1) ** k / math.factorial(2 * k + 1) for k in range(1, 9)]
COS_SERIES = [(-1) ** k / math.factorial(2 * k) for k in range(2, 10)]
TURN_LIMIT = 2.0 ** -7


def _estrin(c, z, z2, z4):
    return (((c[0] + c[1] * z) + (c[2] + c[3] * z) * z2)
            + ((c[4] + c[5] * z) + (c[6] + c[7] * z) * z2) * z4)


def heading_sin_cos(x):
    """(sin x, cos x) of a heading: the polynomial on the reduced angle, the
    correctly rounded pair beyond 2^19, for zeros, infinities and NaN."""
    if not (-SIN_COS_LIMIT <= x <= SIN_COS_LIMIT) or x == 0.0:
        return sin_cos(x)
    n = (x * TWO_OVER_PI + ROUND) - ROUND
    r = ((x - n * HALF_PI[0]) - n * HALF_PI[1]) - n * HALF_PI[2]
    z = r * r
    z2 = z * z
    z4 = z2 * z2
    s = r + r * z * _estrin(SIN_SERIES, z, z2, z4)
    c = 1.0 - (0.5 * z - z2 * _estrin(COS_SERIES, z, z2, z4))
    return [(s, c), (c, -s), (-s, -c), (-c, s)][int(n) & 3]


def turned(s, c, d, xd):
    """(sin, cos) of x + d from (s, c) of x; xd is the double x + d."""
    if not (-TURN_LIMIT <= d <= TURN_LIMIT):
        return heading_sin_cos(xd)
    z = d * d
    sd = d + d * z * (SIN_SERIES[0] + SIN_SERIES[1] * z)
    cd = 1.0 - (0.5 * z - z * z * (COS_SERIES[0] + COS_SERIES[1] * z))
    return s * cd + c * sd, c * cd - s * sd


# ---- logarithm and exponential -------------------------------------------------

LN2_HEAD = float.fromhex("0x1.62e42feep-1")
LN2_TAIL = float.fromhex("0x1.a39ef35793c76p-33")
INVERSE_LN2 = float.fromhex("0x1.71547652b82fep+0")
SQRT2 = float.fromhex("0x1.6a09e667f3bcdp+0")
ATANH_SERIES = [2.0 / (2 * j + 1) for j in range(1, 11)]
EXP_SERIES = [1 / math.factorial(j) for j in range(2, 14)]
EXP_OVERFLOW = float.fromhex("0x1.62e42fefa39efp+9")
EXP_UNDERFLOW = -float.fromhex("0x1.74910d52d3052p+9")


def log(x):
    if x != x:
        return x
    if x == 0.0:
        return -math.inf
    if x < 0.0:
        return to_double(0x7FF8000000000000)
    if x == math.inf:
        return x
    e = 0
    if x < 2.0 ** -1022:
        x = x * 2.0 ** 54
        e = -54
    bits = to_bits(x)
    e += (bits >> 52) - 1023
    m = to_double((bits & ((1 << 52) - 1)) | (1023 << 52))
    if m > SQRT2:
        m = m * 0.5
        e += 1
    f = m - 1.0
    hf = 0.5 * f * f
    s = f / (2.0 + f)
    z = s * s
    p = ATANH_SERIES[9]
    for c in reversed(ATANH_SERIES[:9]):
        p = c + z * p
    r = z * p
    big_e = float(e)
    return big_e * LN2_HEAD + (f - (hf - (s * (hf + r) + big_e * LN2_TAIL)))


def exp(x):
    if x != x:
        return x
    if x > EXP_OVERFLOW:
        return math.inf
    if x < EXP_UNDERFLOW:
        return 0.0
    t = x * INVERSE_LN2
    k = int(t - 0.5) if t < 0.0 else int(t + 0.5)   # int() truncates toward zero
    big_k = float(k)
    head = x - big_k * LN2_HEAD
    tail = big_k * LN2_TAIL
    r = head - tail
    r_low = (head - r) - tail
    q = EXP_SERIES[11]
    for c in reversed(EXP_SERIES[:11]):
        q = c + r * q
    t = r * r * q
    total = 1.0 + r
    total_low = (1.0 - total) + r
    p = total + (total_low + (r_low + t))
    if k > 1023:
        return (p * 2.0) * math.ldexp(1.0, k - 1)
    if k < -1022:
        return (p * math.ldexp(1.0, k + 54)) * 2.0 ** -54
    return p * math.ldexp(1.0, k)


# ---- the generator ---------------------------------------------------------------

def split_mix(counter):
    """(next counter, output)."""
    counter = (counter + 0x9E3779B97F4A7C15) & MASK
    z = counter
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
    return counter, z ^ (z >> 31)


def rotl(x, k):
    return ((x << k) | (x >> (64 - k))) & MASK


def _ziggurat():
    _, _, x, y = make_ziggurat.tables()
    return float(x[1]), [float(t) for t in x], [float(t) for t in y]


ZIGGURAT_TAIL, ZIGGURAT_X, ZIGGURAT_Y = _ziggurat()


def fraction53(w):
    return (w >> 11) * 2.0 ** -53


class Random:
    def __init__(self, seed=None, words=None):
        if words is None:
            counter, words = seed & MASK, []
            for _ in range(4):
                counter, w = split_mix(counter)
                words.append(w)
        self.s = list(words)

    def next(self):
        s = self.s
        result = (rotl((s[1] * 5) & MASK, 7) * 9) & MASK
        t = (s[1] << 17) & MASK
        s[2] ^= s[0]
        s[3] ^= s[1]
        s[1] ^= s[2]
        s[0] ^= s[3]
        s[2] ^= t
        s[3] = rotl(s[3], 45)
        return result

    def tail(self):
        r = ZIGGURAT_TAIL
        while True:
            a = -log(fraction53(self.next()) + 2.0 ** -53) / r
            b = -log(fraction53(self.next()) + 2.0 ** -53)
            if b + b > a * a:
                return r + a

    def normal(self):
        X, Y = ZIGGURAT_X, ZIGGURAT_Y
        while True:
            w = self.next()
            i = w & 0xFF
            x = fraction53(w) * X[i]
            if not x < X[i + 1]:
                if i == 0:
                    x = self.tail()
                else:
                    y = Y[i] + fraction53(self.next()) * (Y[i + 1] - Y[i])
                    if not y < exp(-0.5 * x * x):
                        continue
            return -x if w & 0x100 else x


# ---- the vessel --------------------------------------------------------------------

def blend(t, start, end):
    if t <= start:
        return 0.0, 0.0, 0.0
    if t >= end:
        return 1.0, 0.0, 0.0
    span = end - start
    x = (t - start) / span
    return (x * x * x * (10.0 - 15.0 * x + 6.0 * x * x),
            30.0 * x * x * (1.0 - x) * (1.0 - x) / span,
            60.0 * x * (1.0 - x) * (1.0 - 2.0 * x) / (span * span))


class Refused(Exception):
    def __init__(self, status, reference):
        super().__init__(f"{status} at {reference}")
        self.status, self.reference = status, reference


VALID = (["positive"] * 3 + ["nonNegative"] * 5 + ["positive"] * 3 + ["nonNegative"] * 9
         + ["any"] * 3 + ["nonNegative"] * 3 + ["positive"] * 3 + ["any"] * 7
         + ["positive"] * 3 + ["nonNegative"])
assert len(VALID) == PARAMETER_COUNT


def finite(x):
    return x - x == 0.0


class Vessel:
    """The vessel from its parameters (a list of the 40 real parameters), the
    seed and the switch; reals holds the 64 reals as the library does."""

    def __init__(self, parameters=None, seed=1, control_on_estimate=False):
        self.reals = list(DEFAULTS if parameters is None else parameters) + [0.0] * 24
        self.seed = seed
        self.control_on_estimate = control_on_estimate

    def p(self, name, i=0):
        return self.reals[VR[name] + i]

    def initialise(self):
        for i in range(PARAMETER_COUNT):
            x, valid = self.reals[i], VALID[i]
            if not finite(x) or (valid == "positive" and not x > 0.0) or (
                    valid == "nonNegative" and not x >= 0.0):
                raise Refused("invalidParameter", i)
        p = self.p
        m = p("massFactor") * p("mass")
        if not finite(m):
            raise Refused("parameterOverflow", VR["massFactor"])
        self.M = [m, m, p("yawInertia")]
        self.inverse_M = [1.0 / x for x in self.M]
        self.d = [p("linearDamping", i) for i in range(3)]
        self.q = [p("quadraticDamping", i) for i in range(2)]
        self.w0 = [p("waveFrequency", i) for i in range(3)]
        self.lam = [p("waveDamping", i) for i in range(3)]
        self.k, self.a, self.g, self.kp, self.kd, self.ki = ([0.0] * 3 for _ in range(6))
        zeta = p("controllerDamping")
        for i in range(3):
            rms = p("waveRms", i)
            self.k[i] = rms * math.sqrt(4.0 * self.lam[i] * self.w0[i])
            if not finite(self.k[i]) or not finite(rms / self.w0[i]):
                raise Refused("parameterOverflow", VR["waveFrequency"] + i)
            self.a[i] = exp(-0.1 / p("forceTimeConstant", i))
            self.g[i] = p("forceVariation", i) * math.sqrt(1.0 - self.a[i] * self.a[i])
            bw = p("controllerBandwidth", i)
            self.kp[i] = self.M[i] * (bw * bw)
            self.kd[i] = 2.0 * zeta * bw * self.M[i]
            self.ki[i] = self.kp[i] * bw / 10.0
            if not (finite(self.kp[i]) and finite(self.kd[i]) and finite(self.ki[i])
                    and self.ki[i] > 0.0):
                raise Refused("parameterOverflow", VR["controllerBandwidth"] + i)
        self.h = 0.1 / 10
        self.sqrt_h = math.sqrt(self.h)
        north, east = p("moveNorth"), p("moveEast")
        self.legs = [(p("moveStart"), p("moveEnd"), (north, east, 0.0)),
                     (p("turnStart"), p("turnEnd"), (north, east, p("turn")))]
        self.random = Random(self.seed & 0xFFFFFFFF)
        n = self.random.normal
        self.x2 = [p("waveRms", i) * n() for i in range(3)]
        self.x1 = [p("waveRms", i) / self.w0[i] * n() for i in range(3)]
        self.s = [p("forceVariation", i) * n() for i in range(3)]
        self.integral = [(p("meanForce", i) + self.s[i]) / self.ki[i] for i in range(3)]
        for i in range(3):
            if not finite(self.integral[i]):
                raise Refused("parameterOverflow", VR["controllerBandwidth"] + i)
        self.eta = [0.0, 0.0, 0.0]
        self.nu = [0.0, 0.0, 0.0]
        self.mean = [p("meanForce", i) for i in range(3)]
        self.noise_rms = [p("noiseRms", i) for i in range(3)]
        self.steps = 0
        noise = [n() * self.noise_rms[i] for i in range(3)]
        self.point(noise)

    def rates(self, y, s, c, tau, b):
        u, v, r = y[3], y[4], y[5]
        d, q, inverse_M = self.d, self.q, self.inverse_M
        B1 = c * b[0] + s * b[1]
        B2 = -s * b[0] + c * b[1]
        D1 = d[0] * u + abs(u) * u * q[0]
        D2 = d[1] * v + abs(v) * v * q[1]
        D3 = d[2] * r
        return [c * u - s * v, s * u + c * v, r,
                (tau[0] + B1 - D1) * inverse_M[0], (tau[1] + B2 - D2) * inverse_M[1],
                (tau[2] + b[2] - D3) * inverse_M[2]]

    def runge_kutta(self, y, tau, b):
        h = self.h
        a = h / 2.0
        s, c = heading_sin_cos(y[2])

        def stage(step, k):
            z = [y[j] + step * k[j] for j in range(6)]
            return self.rates(z, *turned(s, c, step * k[2], z[2]), tau, b)

        k1 = self.rates(y, s, c, tau, b)
        k2 = stage(a, k1)
        k3 = stage(a, k2)
        k4 = stage(h, k3)
        sixth = h / 6.0
        return [y[j] + sixth * (k1[j] + 2.0 * k2[j] + 2.0 * k3[j] + k4[j]) for j in range(6)]

    def step(self):
        n = self.random.normal
        b = [self.mean[i] + self.s[i] for i in range(3)]
        y = self.eta + self.nu
        h = self.h
        for _ in range(SUBSTEPS):
            y = self.runge_kutta(y, self.tau, b)
            for i in range(3):
                w0 = self.w0[i]
                kick = n() * self.sqrt_h
                x2 = self.x2[i] + (h * (-w0 * w0 * self.x1[i] - 2.0 * self.lam[i] * w0 * self.x2[i])
                                   + self.k[i] * kick)
                self.x2[i] = x2
                self.x1[i] = self.x1[i] + h * x2
        self.eta, self.nu = y[:3], y[3:]
        for i in range(3):
            self.s[i] = self.a[i] * self.s[i] + self.g[i] * n()
        self.steps += 1
        noise = [n() * self.noise_rms[i] for i in range(3)]
        self.point(noise)

    def reference(self, t):
        ref = [0.0] * 9
        start = (0.0, 0.0, 0.0)
        for (t0, t1, target) in self.legs:
            beta, rate, acc = blend(t, t0, t1)
            for i in range(3):
                change = target[i] - start[i]
                ref[i] += change * beta
                ref[3 + i] += change * rate
                ref[6 + i] += change * acc
            start = target
        return ref

    def point(self, noise):
        eta, nu = self.eta, self.nu
        s, c = heading_sin_cos(eta[2])
        V = [c * nu[0] - s * nu[1], s * nu[0] + c * nu[1], nu[2]]
        ref = self.reference(self.steps * 0.1)
        if self.control_on_estimate:
            P = self.reals[VR["estimatedPosition"]:VR["estimatedPosition"] + 3]
            W = self.reals[VR["estimatedVelocity"]:VR["estimatedVelocity"] + 3]
            s, c = heading_sin_cos(P[2])
        else:
            P, W = eta, V
        F = [0.0] * 3
        for i in range(3):
            e = P[i] - ref[i]
            de = W[i] - ref[3 + i]
            self.integral[i] = self.integral[i] + e * 0.1
            F[i] = (-self.kp[i] * e - self.kd[i] * de - self.ki[i] * self.integral[i]
                    + self.M[i] * ref[6 + i] + self.d[i] * ref[3 + i])
        self.tau = [c * F[0] + s * F[1], -s * F[0] + c * F[1], F[2]]
        for i in range(3):
            self.reals[VR["controlForce"] + i] = self.tau[i]
            self.reals[VR["measuredPosition"] + i] = eta[i] + self.x2[i] + noise[i]
            self.reals[VR["truePosition"] + i] = eta[i]
            self.reals[VR["trueVelocity"] + i] = V[i]
            self.reals[VR["waveMotion"] + i] = self.x2[i]
            self.reals[VR["environmentalForce"] + i] = self.mean[i] + self.s[i]


# ---- digests, as tests/vessel/vessel_check.cpp forms them ------------------------

FNV_OFFSET = 0xCBF29CE484222325
FNV_PRIME = 0x100000001B3


def fnv_update(digest, words):
    """FNV-1a over the little-endian bytes of 64-bit words."""
    for w in words:
        for _ in range(8):
            digest = ((digest ^ (w & 0xFF)) * FNV_PRIME) & MASK
            w >>= 8
    return digest


def feed_back(vessel):
    """The estimate inputs of a feedback run: the measurement and the true
    velocity of the point reached."""
    r = vessel.reals
    for i in range(3):
        r[VR["estimatedPosition"] + i] = r[VR["measuredPosition"] + i]
        r[VR["estimatedVelocity"] + i] = r[VR["trueVelocity"] + i]


def run_digest(parameters, seed, feedback, steps):
    """Digest of all 64 reals after initialisation and after every step."""
    vessel = Vessel(parameters, seed, control_on_estimate=bool(feedback))
    vessel.initialise()
    digest = fnv_update(FNV_OFFSET, [to_bits(x) for x in vessel.reals])
    for _ in range(steps):
        if feedback:
            feed_back(vessel)
        vessel.step()
        digest = fnv_update(digest, [to_bits(x) for x in vessel.reals])
    return digest


def function_arguments(name, count):
    """The fixed argument set of a function digest, from the generator seeded
    with 2026: for log, every other argument a u in (0, 1] and the others
    arbitrary positive doubles of every exponent; for exp, arguments spread
    over [-750, 712) and over [-1, 1)."""
    random = Random(2026)
    out = []
    for j in range(count):
        w = random.next()
        if name == "log":
            out.append(((w >> 11) + 1) * 2.0 ** -53 if j % 2 == 0
                       else to_double(w & 0x7FFFFFFFFFFFFFFF))
        else:
            f = (w >> 11) * 2.0 ** -53
            out.append(f * 1462.0 - 750.0 if j % 2 == 0 else f * 2.0 - 1.0)
    return out


def function_digest(name, count):
    if name == "normal":
        random = Random(2026)
        return fnv_update(FNV_OFFSET, [to_bits(random.normal()) for _ in range(count)])
    if name == "sincos":
        random, words = Random(2026), []
        for j in range(count):
            f = (random.next() >> 11) * 2.0 ** -53
            words.extend(to_bits(y) for y in heading_sin_cos(
                f * 12.0 - 6.0 if j % 2 == 0 else f * 2.0 ** 21 - 2.0 ** 20))
        return fnv_update(FNV_OFFSET, words)
    f = log if name == "log" else exp
    return fnv_update(FNV_OFFSET, [to_bits(f(x)) for x in function_arguments(name, count)])
