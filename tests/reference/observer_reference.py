"""A second, independent reading of the Quaystone observer, in plain Python.

This module restates, from the system's own description and not from the C++
sources, the slave's value-reference map, the matrix operations the observer
uses, the stage sequences with the Euler integrator, and the initial, dynamic
and output equations. Python floats are IEEE doubles and every Python
operation is rounded on its own (no fused multiply-add, no wider
intermediates), so written in the same order the arithmetic gives the same
bits as the library. Sine and cosine are the exact values rounded to the
nearest double, from mpmath (tests/trig/oracle.py), as the library computes
them on every platform; nothing here comes from the platform's C library, so
the reference gives the same bits on any machine.

Nothing here imports the project's model table: the value references below
are written out by hand, so a slip in the generated table shows up as a
difference against this module.
"""

import math
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "trig"))
import oracle  # noqa: E402

# ---- the store: 306 reals, value reference = index -------------------------

PARAMETER_COUNT = 27
REAL_COUNT = 306
TEMPORARY_COUNT = 108
WORKSPACE_COUNT = 42

# First value reference, rows, columns of every quantity the equations touch.
QUANTITIES = {
    # parameters
    "waveFrequency": (0, 3, 1),
    "waveDamping": (3, 3, 1),
    "initialPose": (6, 3, 1),
    "mass": (9, 1, 1),
    "massFactor": (10, 1, 1),
    "yawInertia": (11, 1, 1),
    "biasTimeConstant": (12, 3, 1),
    "notchDamping": (15, 3, 1),
    "cutoffFrequency": (18, 3, 1),
    "biasGain": (21, 3, 1),
    "velocityGain": (24, 3, 1),
    # initial values
    "waveStateInitial": (27, 6, 1),
    "velocityInitial": (33, 3, 1),
    "biasInitial": (36, 3, 1),
    "positionInitial": (39, 3, 1),
    # variables
    "waveDrive": (42, 6, 1),
    "waveSystem": (48, 6, 6),
    "waveFreqSquared": (84, 3, 3),
    "waveDampFreq": (93, 3, 3),
    "waveMotion": (102, 3, 1),
    "waveOutput": (105, 3, 6),
    "dampingForce": (123, 3, 1),
    "dampingMatrix": (126, 3, 3),
    "measuredNorth": (135, 1, 1),
    "measuredEast": (136, 1, 1),
    "measuredHeading": (137, 1, 1),
    "massMatrix": (138, 3, 3),
    "massInverse": (147, 3, 3),
    "biasDecay": (156, 3, 1),
    "biasTimeInverse": (159, 3, 3),
    "waveCorrection": (168, 6, 1),
    "gainK1": (174, 6, 3),
    "k1Upper": (192, 3, 1),
    "k1Lower": (195, 3, 1),
    "positionCorrection": (198, 3, 1),
    "biasCorrection": (201, 3, 1),
    "gainK3": (204, 3, 3),
    "velocityCorrection": (213, 3, 1),
    "gainK4": (216, 3, 3),
    "innovation": (225, 3, 1),
    "predictedMeasurement": (228, 3, 1),
    "forceWithCorrection": (231, 3, 1),
    "forceInput": (234, 3, 1),
    "netForce": (237, 3, 1),
    "earthVelocity": (240, 3, 1),
    "rotation": (243, 3, 3),
    "earthVelocityOut": (252, 3, 1),
    "bodyVelocityCorrection": (255, 3, 1),
    "bodyBias": (258, 3, 1),
    "measurement": (261, 3, 1),
    "velocityOutput": (264, 3, 1),
    "controlForce": (267, 3, 1),
    "measuredPosition": (270, 3, 1),
    "positionOutput": (273, 3, 1),
    # states and rates
    "waveState": (276, 6, 1),
    "velocityEstimate": (282, 3, 1),
    "biasEstimate": (285, 3, 1),
    "positionEstimate": (288, 3, 1),
    "waveStateRate": (291, 6, 1),
    "velocityRate": (297, 3, 1),
    "biasRate": (300, 3, 1),
    "positionRate": (303, 3, 1),
}

# Temporaries, laid out one after the other outside the 306 reals.
TEMPORARIES = [
    ("identityA", 3, 3), ("negFreqSquared", 3, 3), ("negTwiceDampFreq", 3, 3),
    ("identityC", 3, 3), ("k1UpperDiag", 3, 3), ("k1LowerDiag", 3, 3),
    ("biasGainDiag", 3, 3), ("velocityGainDiag", 3, 3),
    ("rotationTransposeA", 3, 3), ("linearDamping", 3, 1),
    ("quadraticDamping", 3, 1), ("gainK2", 3, 3), ("rotationTransposeB", 3, 3),
    ("forceWithBias", 3, 1),
]

PARAMETER_DEFAULTS = [
    0.4, 0.4, 0.4,              # waveFrequency
    0.1, 0.1, 0.1,              # waveDamping
    0.0, 0.0, 0.0,              # initialPose
    2365000.0,                  # mass
    1.4,                        # massFactor
    2351795416.6667,            # yawInertia (the double nearest this decimal)
    1000.0, 1000.0, 1000.0,     # biasTimeConstant
    1.0, 1.0, 1.0,              # notchDamping
    3.0, 3.0, 3.0,              # cutoffFrequency
    2.0, 2.0, 500.0,            # biasGain
    100.0, 100.0, 8000.0,       # velocityGain
]

# 5637.5 plus one unit in the last place: bits 40B6058000000001.
C_U = float.fromhex("0x1.6058000000001p+12")
C_V = 27418.0
K2_DIAGONAL = 1.1


class View:
    """rows x columns doubles, row-major, over a Python list owned elsewhere."""

    __slots__ = ("store", "offset", "rows", "columns")

    def __init__(self, store, offset, rows, columns):
        self.store = store
        self.offset = offset
        self.rows = rows
        self.columns = columns

    def __getitem__(self, k):
        return self.store[self.offset + k]

    def __setitem__(self, k, value):
        self.store[self.offset + k] = value

    def at(self, i, j):
        return self.store[self.offset + i * self.columns + j]

    def put(self, i, j, value):
        self.store[self.offset + i * self.columns + j] = value


# ---- matrix operations -------------------------------------------------------

def mat_copy(target, source):
    for k in range(target.rows * target.columns):
        target[k] = source[k]


def mat_add(target, left, right):
    for k in range(target.rows * target.columns):
        target[k] = left[k] + right[k]


def mat_subtract(target, left, right):
    for k in range(target.rows * target.columns):
        target[k] = left[k] - right[k]


def mat_negate(target, source):
    for k in range(target.rows * target.columns):
        target[k] = math.copysign(source[k], -math.copysign(1.0, source[k]))


def mat_scale(target, s, source):
    for k in range(target.rows * target.columns):
        target[k] = s * source[k]


def mat_fill(target, value):
    for k in range(target.rows * target.columns):
        target[k] = value


def mat_identity(target):
    n = target.rows * target.columns
    for k in range(n):
        target[k] = 0.0
    for k in range(target.rows):
        target[k * (target.columns + 1)] = 1.0


def mat_transpose(target, source):
    for i in range(target.rows):
        for j in range(target.columns):
            target.put(i, j, source[j * target.rows + i])


def mat_get_row(target, source, r):
    for j in range(source.columns):
        target[j] = source[r * source.columns + j]


def mat_set_row(target, source, r):
    for j in range(source.columns):
        target[r * source.columns + j] = source[j]


_SIN_COS = {}


def sin_cos(x):
    """sin x and cos x, each correctly rounded to the nearest double. Cached by
    the argument's bits (so +0.0 and -0.0 stay apart): a heading holds for a
    whole communication step."""
    key = struct.pack("<d", x)
    pair = _SIN_COS.get(key)
    if pair is None:
        s, c = oracle.sin_cos_bits(x)
        pair = _SIN_COS[key] = (oracle.to_double(s), oracle.to_double(c))
    return pair


def real_abs(x):
    return math.fabs(x)


def mat_multiply(target, left, right):
    for i in range(target.rows):
        for j in range(target.columns):
            acc = 0.0
            for k in range(right.rows):
                acc = left[i * left.columns + k] * right[k * right.columns + j] + acc
            target.put(i, j, acc)


def mat_swap_rows(view, a, b):
    for j in range(view.columns):
        x = view.at(a, j)
        view.put(a, j, view.at(b, j))
        view.put(b, j, x)


def mat_pivot(lu, permutation, k):
    best = 0.0
    best_row = k
    for i in range(k, lu.rows):
        if real_abs(lu.at(i, k)) > best:
            best = real_abs(lu.at(i, k))
            best_row = i
    if best_row > k:
        mat_swap_rows(lu, k, best_row)
        mat_swap_rows(permutation, k, best_row)
        return -1
    return 1


def mat_lu_factor(lu, permutation):
    n = lu.rows
    det = 1.0
    for k in range(n):
        s = mat_pivot(lu, permutation, k)
        p = lu.at(k, k)
        det = det * (float(s) * p)
        if det == 0.0:
            return 0.0
        for j in range(k + 1, n):
            lu.put(k, j, lu.at(k, j) / p)
        for r in range(k + 1, n):
            m = lu.at(r, k)
            if m == 0.0:
                continue
            for j in range(k + 1, n):
                lu.put(r, j, lu.at(r, j) - m * lu.at(k, j))
    return det


def mat_permutation_init(permutation):
    for i in range(max(permutation.rows, permutation.columns)):
        permutation[i] = float(i)


def mat_permute(vector, permutation, scratch):
    m = max(vector.rows, vector.columns)
    for i in range(m):
        scratch[i] = vector[int(permutation[i])]
    for i in range(m):
        vector[i] = scratch[i]


def mat_lu_substitute(lu, v):
    n = lu.rows
    for i in range(n):
        t = v[i]
        for k in range(i):
            t = t - lu.at(i, k) * v[k]
        d = lu.at(i, i)
        if d == 0.0:
            return
        v[i] = t / d
    for i in range(n - 1, -1, -1):
        t = v[i]
        for k in range(i + 1, n):
            t = t - lu.at(i, k) * v[k]
        v[i] = t


def mat_inverse(target, source, workspace):
    r, c = source.rows, source.columns
    lu = View(workspace, 0, r, c)
    permutation = View(workspace, r * c, r, 1)
    solution = View(workspace, r * c + r, r, c)
    rhs = View(workspace, 2 * r * c + r, 1, c)
    scratch = View(workspace, 2 * r * c + r + c, 1, c)
    mat_permutation_init(permutation)
    mat_identity(solution)
    mat_copy(lu, source)
    det = mat_lu_factor(lu, permutation)
    if det == 0.0:
        return 0.0
    for i in range(r):
        mat_get_row(rhs, solution, i)
        mat_permute(rhs, permutation, scratch)
        mat_lu_substitute(lu, rhs)
        mat_set_row(solution, rhs, i)
    mat_transpose(target, solution)
    return det


# ---- the instance --------------------------------------------------------------

OK, ERROR = 0, 3


class Slave:
    """One instance: the 306 reals, temporaries, workspace, clock and flags."""

    def __init__(self):
        self.reals = [0.0] * REAL_COUNT
        self.temporaries = [0.0] * TEMPORARY_COUNT
        self.workspace = [0.0] * WORKSPACE_COUNT
        self.time = 0.0
        self.step_size = 0.01
        self.stop_time = 0.0
        self.stop_time_defined = False
        self.parameters_changed = False
        self.v = {}
        for name, (vr, rows, columns) in QUANTITIES.items():
            self.v[name] = View(self.reals, vr, rows, columns)
        offset = 0
        for name, rows, columns in TEMPORARIES:
            self.v[name] = View(self.temporaries, offset, rows, columns)
            offset += rows * columns
        assert offset == TEMPORARY_COUNT
        self.setup()

    def real(self, name, k=0):
        return self.v[name][k]

    def setup(self):
        for k, value in enumerate(PARAMETER_DEFAULTS):
            self.reals[k] = value
        for k in range(15):
            self.reals[27 + k] = 0.0
        for k in range(15):
            self.reals[276 + k] = self.reals[27 + k]

    # -- the master's view -------------------------------------------------
    def set_real(self, vr, value):
        self.reals[vr] = value
        if vr <= 26:
            self.parameters_changed = True

    def initialize(self, t_start, stop_time_defined, t_stop):
        del t_start  # the clock is moved by the Euler steps alone
        if stop_time_defined:
            self.stop_time = t_stop
            self.stop_time_defined = True
        return OK if self.slave_initialize() else ERROR

    def reset(self):
        return OK if self.slave_initialize() else ERROR

    def do_step(self, t, h):
        if h == 0.0:
            return OK
        if self.parameters_changed:
            self.parameters_changed = False  # the static stage is empty
        end = t + h
        while end > self.time:
            if self.stop_time_defined and self.time >= self.stop_time:
                return ERROR
            if not self.slave_step(self.time, end):
                return ERROR
        return OK

    # -- stage sequences and the integrator ---------------------------------
    def slave_initialize(self):
        self.initial_equations()
        self.dynamic_equations()
        self.output_equations()
        return True

    def slave_step(self, time, end):
        self.time = time
        if not self.integrator_step(end):
            return False
        self.output_equations()
        return True

    def integrator_step(self, end):
        if self.stop_time_defined:
            limit = end if end < self.stop_time else self.stop_time
        else:
            limit = end
        h = (limit - self.time) if (limit - self.time) < self.step_size else self.step_size
        for i in range(15):
            self.reals[276 + i] = h * self.reals[291 + i] + self.reals[276 + i]
        self.time = self.time + h
        self.dynamic_equations()
        return True

    # -- initial equations --------------------------------------------------
    def initial_equations(self):
        v = self.v
        p = self.reals  # parameters are value references 0-26

        mat_fill(v["waveFreqSquared"], 0.0)
        for i in range(3):
            v["waveFreqSquared"][4 * i] = p[0 + i] * p[0 + i]
        mat_fill(v["waveDampFreq"], 0.0)
        for i in range(3):
            v["waveDampFreq"][4 * i] = p[3 + i] * p[0 + i]

        mat_fill(v["waveSystem"], 0.0)
        mat_identity(v["identityA"])
        for r in range(3):
            for c in range(3):
                v["waveSystem"].put(r, 3 + c, v["identityA"].at(r, c))
        mat_negate(v["negFreqSquared"], v["waveFreqSquared"])
        for r in range(3):
            for c in range(3):
                v["waveSystem"].put(3 + r, c, v["negFreqSquared"].at(r, c))
        mat_scale(v["negTwiceDampFreq"], -2.0, v["waveDampFreq"])
        for r in range(3):
            for c in range(3):
                v["waveSystem"].put(3 + r, 3 + c, v["negTwiceDampFreq"].at(r, c))

        mat_fill(v["waveOutput"], 0.0)
        mat_identity(v["identityC"])
        for r in range(3):
            for c in range(3):
                v["waveOutput"].put(r, 3 + c, v["identityC"].at(r, c))

        d = v["dampingMatrix"]
        for k in range(9):
            d[k] = 0.0
        d[0], d[4], d[8] = 30000.0, 45000.0, 100000000.0

        pose = v["initialPose"]
        b0 = v["biasInitial"]
        b0[0], b0[1], b0[2] = 0.0, 0.0, pose[2] * 0.0
        e0 = v["positionInitial"]
        e0[0], e0[1], e0[2] = 0.0, 0.0, pose[2]

        m = v["massMatrix"]
        for k in range(9):
            m[k] = 0.0
        m[0] = p[10] * p[9]
        m[4] = p[10] * p[9]
        m[8] = p[11]
        mat_inverse(v["massInverse"], m, self.workspace)

        mat_fill(v["biasTimeInverse"], 0.0)
        for i in range(3):
            v["biasTimeInverse"][4 * i] = 1.0 / p[12 + i]

        for i in range(3):
            v["k1Upper"][i] = (((p[15 + i] - p[3 + i]) * -2.0) * p[18 + i]) / p[0 + i]
        for i in range(3):
            v["k1Lower"][i] = (p[15 + i] - p[3 + i]) * (p[0 + i] + p[0 + i])

        k1 = v["gainK1"]
        mat_fill(k1, 0.0)
        for diag, scalars, first in (("k1UpperDiag", "k1Upper", 0), ("k1LowerDiag", "k1Lower", 9)):
            t = v[diag]
            for k in range(9):
                t[k] = 0.0
            t[0], t[4], t[8] = v[scalars][0], v[scalars][1], v[scalars][2]
            for k in range(9):
                k1[first + k] = t[k]

        for diag, first, gain in (("biasGainDiag", 21, "gainK3"), ("velocityGainDiag", 24, "gainK4")):
            t = v[diag]
            for k in range(9):
                t[k] = 0.0
            t[0], t[4], t[8] = p[first], p[first + 1], p[first + 2]
            mat_scale(v[gain], 10000.0, t)

        for k in range(15):
            self.reals[276 + k] = self.reals[27 + k]

    # -- dynamic and output equations ----------------------------------------
    def dynamic_equations(self):
        v = self.v
        mat_copy(v["forceInput"], v["controlForce"])
        mat_copy(v["measurement"], v["measuredPosition"])
        v["measuredNorth"][0] = v["measurement"][0]
        v["measuredEast"][0] = v["measurement"][1]
        v["measuredHeading"][0] = v["measurement"][2]
        psi = v["measuredHeading"][0]
        rot = v["rotation"]
        s, c = sin_cos(psi)
        rot[0] = c
        rot[1] = -s
        rot[2] = 0.0
        rot[3] = s
        rot[4] = c
        rot[5] = 0.0
        rot[6] = 0.0
        rot[7] = 0.0
        rot[8] = 1.0
        mat_multiply(v["earthVelocity"], rot, v["velocityEstimate"])
        mat_multiply(v["earthVelocityOut"], rot, v["velocityEstimate"])
        mat_transpose(v["rotationTransposeA"], rot)
        mat_multiply(v["bodyBias"], v["rotationTransposeA"], v["biasEstimate"])
        mat_multiply(v["waveDrive"], v["waveSystem"], v["waveState"])
        mat_multiply(v["waveMotion"], v["waveOutput"], v["waveState"])
        mat_multiply(v["linearDamping"], v["dampingMatrix"], v["velocityEstimate"])
        u = v["velocityEstimate"][0]
        w = v["velocityEstimate"][1]
        q = v["quadraticDamping"]
        q[0] = real_abs(u) * (u * C_U)
        q[1] = real_abs(w) * (w * C_V)
        q[2] = 0.0
        mat_add(v["dampingForce"], v["linearDamping"], q)
        mat_multiply(v["biasDecay"], v["biasTimeInverse"], v["biasEstimate"])
        mat_add(v["predictedMeasurement"], v["waveMotion"], v["positionEstimate"])
        mat_subtract(v["innovation"], v["measurement"], v["predictedMeasurement"])
        mat_multiply(v["waveCorrection"], v["gainK1"], v["innovation"])
        k2 = v["gainK2"]
        for k in range(9):
            k2[k] = K2_DIAGONAL if k in (0, 4, 8) else 0.0
        mat_multiply(v["positionCorrection"], k2, v["innovation"])
        mat_add(v["waveStateRate"], v["waveDrive"], v["waveCorrection"])
        mat_multiply(v["biasCorrection"], v["gainK3"], v["innovation"])
        mat_multiply(v["velocityCorrection"], v["gainK4"], v["innovation"])
        mat_add(v["positionRate"], v["positionCorrection"], v["earthVelocity"])
        mat_subtract(v["biasRate"], v["biasCorrection"], v["biasDecay"])
        mat_transpose(v["rotationTransposeB"], rot)
        mat_multiply(v["bodyVelocityCorrection"], v["rotationTransposeB"], v["velocityCorrection"])
        mat_add(v["forceWithCorrection"], v["bodyVelocityCorrection"], v["forceInput"])
        mat_add(v["forceWithBias"], v["forceWithCorrection"], v["bodyBias"])
        mat_subtract(v["netForce"], v["forceWithBias"], v["dampingForce"])
        mat_multiply(v["velocityRate"], v["massInverse"], v["netForce"])

    def output_equations(self):
        mat_copy(self.v["positionOutput"], self.v["positionEstimate"])
        mat_copy(self.v["velocityOutput"], self.v["earthVelocityOut"])
