"""The one table of the observer's 306 reals, its matrix views and temporaries.

Everything else is generated from this file at build time: the C++ header that
gives modelSetup its defaults and bindings, the value-reference constants, and
modelDescription.xml (names, units, causality, variability, start values).

Each quantity is one row of QUANTITIES, in value-reference order:
    (name, block, rows, columns, kind, units, start, description)

block    which of the five real blocks it lies in: P parameters, I initial
         values, V variables, S states, R rates; T for a temporary (no value
         reference).
kind     how the master sees it:
           parameter  set by the user, read by the initial equations
           initial    settable start value of a state
           computed   written by the initial equations (read-only in practice)
           input      written by the master every communication step
           output     written by the output equations
           state      integrated state
           rate       time derivative of a state
           dynamic    intermediate of the dynamic equations
           temporary  scratch matrix of the equations, no value reference
units    one unit for the whole quantity, or a list with one unit per row.
start    None (all 0.0), one number for every element, or a list per element.
         Only parameters have non-zero defaults.
description  what a ship engineer reads in the model description; for vectors
         and matrices the generator adds the element's position.

VIEWS lists the 61 matrix views in binding order; the scalars k1Upper,
k1Lower, measuredNorth, measuredEast and measuredHeading have no view, and
of the parameters only initialPose has one.
"""

MODEL_IDENTIFIER = "Quaystone"
MODEL_NAME = "Quaystone passive nonlinear DP observer"
MODEL_DESCRIPTION = (
    "Passive nonlinear observer for a dynamically positioned ship: wave-filtered "
    "position and heading, body velocities, bias forces and wave motion from the "
    "measured position and heading and the commanded thrust (15 states, explicit "
    "Euler at 0.01 s)."
)

# Units of the three horizontal degrees of freedom, per row.
POS = ["m", "m", "rad"]
VEL = ["m/s", "m/s", "rad/s"]
ACC = ["m/s2", "m/s2", "rad/s2"]
FORCE = ["N", "N", "N.m"]
FORCE_RATE = ["N/s", "N/s", "N.m/s"]
WAVE_STATE = ["m.s", "m.s", "rad.s"] + POS
WAVE_RATE = POS + VEL

QUANTITIES = [
    # ---- parameters, value references 0-26 -------------------------------
    ("waveFrequency", "P", 3, 1, "parameter", "rad/s", 0.4,
     "Natural frequency of the wave model"),
    ("waveDamping", "P", 3, 1, "parameter", "1", 0.1,
     "Relative damping of the wave model"),
    ("initialPose", "P", 3, 1, "parameter", POS, 0.0,
     "Initial pose; only the heading is used, as the initial heading estimate"),
    ("mass", "P", 1, 1, "parameter", "kg", 2365000.0, "Ship mass"),
    ("massFactor", "P", 1, 1, "parameter", "1", 1.4,
     "Factor on the mass for the surge and sway entries of the mass matrix (added mass)"),
    ("yawInertia", "P", 1, 1, "parameter", "kg.m2", 2351795416.6667,
     "Yaw moment of inertia, including added inertia"),
    ("biasTimeConstant", "P", 3, 1, "parameter", "s", 1000.0,
     "Time constant of the slowly varying bias"),
    ("notchDamping", "P", 3, 1, "parameter", "1", 1.0,
     "Notch damping of the wave filter, enters the wave injection gain"),
    ("cutoffFrequency", "P", 3, 1, "parameter", "rad/s", 3.0,
     "Cut-off frequency of the wave filter, enters the wave injection gain"),
    ("biasGain", "P", 3, 1, "parameter", "1", [2.0, 2.0, 500.0],
     "Bias injection gain, in units of 10000"),
    ("velocityGain", "P", 3, 1, "parameter", "1", [100.0, 100.0, 8000.0],
     "Velocity injection gain, in units of 10000"),
    # ---- initial values, 27-41 --------------------------------------------
    ("waveStateInitial", "I", 6, 1, "initial", WAVE_STATE, None,
     "Start value of the wave model state"),
    ("velocityInitial", "I", 3, 1, "initial", VEL, None,
     "Start value of the body-fixed velocity estimate"),
    ("biasInitial", "I", 3, 1, "computed", FORCE, None,
     "Start value of the bias estimate, computed at initialisation"),
    ("positionInitial", "I", 3, 1, "computed", POS, None,
     "Start value of the position and heading estimate, computed at initialisation"),
    # ---- variables, 42-275 ------------------------------------------------
    ("waveDrive", "V", 6, 1, "dynamic", WAVE_RATE, None,
     "Wave model drive: system matrix times wave state"),
    ("waveSystem", "V", 6, 6, "computed", "1", None,
     "System matrix of the wave model, computed at initialisation"),
    ("waveFreqSquared", "V", 3, 3, "computed", "rad2/s2", None,
     "Diagonal of the squared wave frequencies, computed at initialisation"),
    ("waveDampFreq", "V", 3, 3, "computed", "rad/s", None,
     "Diagonal of wave damping times wave frequency, computed at initialisation"),
    ("waveMotion", "V", 3, 1, "dynamic", POS, None,
     "Estimated wave-induced motion (wave output matrix times wave state)"),
    ("waveOutput", "V", 3, 6, "computed", "1", None,
     "Output matrix of the wave model, computed at initialisation"),
    ("dampingForce", "V", 3, 1, "dynamic", FORCE, None,
     "Linear plus quadratic damping force of the velocity estimate"),
    ("dampingMatrix", "V", 3, 3, "computed", ["kg/s", "kg/s", "kg.m2/s"], None,
     "Linear damping matrix, computed at initialisation"),
    ("measuredNorth", "V", 1, 1, "dynamic", "m", None, "Measured north position"),
    ("measuredEast", "V", 1, 1, "dynamic", "m", None, "Measured east position"),
    ("measuredHeading", "V", 1, 1, "dynamic", "rad", None,
     "Measured heading, the angle of the rotation matrix"),
    ("massMatrix", "V", 3, 3, "computed", ["kg", "kg", "kg.m2"], None,
     "Mass matrix, computed at initialisation"),
    ("massInverse", "V", 3, 3, "computed", ["1/kg", "1/kg", "1/(kg.m2)"], None,
     "Inverse of the mass matrix, computed at initialisation"),
    ("biasDecay", "V", 3, 1, "dynamic", FORCE_RATE, None,
     "Bias decay: reciprocal bias time constants times bias estimate"),
    ("biasTimeInverse", "V", 3, 3, "computed", "1/s", None,
     "Diagonal of the reciprocal bias time constants, computed at initialisation"),
    ("waveCorrection", "V", 6, 1, "dynamic", WAVE_RATE, None,
     "Wave injection: wave gain times innovation"),
    ("gainK1", "V", 6, 3, "computed", ["1", "1", "1", "rad/s", "rad/s", "rad/s"], None,
     "Wave injection gain, computed at initialisation"),
    ("k1Upper", "V", 3, 1, "computed", "1", None,
     "Diagonal of the upper half of the wave injection gain, computed at initialisation"),
    ("k1Lower", "V", 3, 1, "computed", "rad/s", None,
     "Diagonal of the lower half of the wave injection gain, computed at initialisation"),
    ("positionCorrection", "V", 3, 1, "dynamic", VEL, None,
     "Position injection: position gain times innovation"),
    ("biasCorrection", "V", 3, 1, "dynamic", FORCE_RATE, None,
     "Bias injection: bias gain times innovation"),
    ("gainK3", "V", 3, 3, "computed", "1", None,
     "Bias injection gain, computed at initialisation"),
    ("velocityCorrection", "V", 3, 1, "dynamic", FORCE, None,
     "Velocity injection in the earth frame: velocity gain times innovation"),
    ("gainK4", "V", 3, 3, "computed", "1", None,
     "Velocity injection gain, computed at initialisation"),
    ("innovation", "V", 3, 1, "dynamic", POS, None,
     "Innovation: measurement minus predicted measurement, heading not wrapped"),
    ("predictedMeasurement", "V", 3, 1, "dynamic", POS, None,
     "Predicted measurement: wave motion plus position estimate"),
    ("forceWithCorrection", "V", 3, 1, "dynamic", FORCE, None,
     "Body-frame velocity injection plus commanded force"),
    ("forceInput", "V", 3, 1, "dynamic", FORCE, None,
     "Commanded thrust as seen by the last evaluation"),
    ("netForce", "V", 3, 1, "dynamic", FORCE, None,
     "Total force on the hull model: forces and bias minus damping"),
    ("earthVelocity", "V", 3, 1, "dynamic", VEL, None,
     "Velocity estimate turned into the earth frame"),
    ("rotation", "V", 3, 3, "dynamic", "1", None,
     "Rotation from the body to the earth frame by the measured heading"),
    ("earthVelocityOut", "V", 3, 1, "dynamic", VEL, None,
     "Velocity estimate in the earth frame, source of the velocity output"),
    ("bodyVelocityCorrection", "V", 3, 1, "dynamic", FORCE, None,
     "Velocity injection turned into the body frame"),
    ("bodyBias", "V", 3, 1, "dynamic", FORCE, None,
     "Bias estimate turned into the body frame"),
    ("measurement", "V", 3, 1, "dynamic", POS, None,
     "Measured position and heading as seen by the last evaluation"),
    ("velocityOutput", "V", 3, 1, "output", VEL, None,
     "Estimated velocity in the earth frame"),
    ("controlForce", "V", 3, 1, "input", FORCE, None,
     "Commanded thrust from the DP controller"),
    ("measuredPosition", "V", 3, 1, "input", POS, None,
     "Measured position and heading; heading in radians, not wrapped"),
    ("positionOutput", "V", 3, 1, "output", POS, None,
     "Estimated wave-filtered position and heading"),
    # ---- states, 276-290 --------------------------------------------------
    ("waveState", "S", 6, 1, "state", WAVE_STATE, None, "State of the wave model"),
    ("velocityEstimate", "S", 3, 1, "state", VEL, None,
     "Estimated body-fixed velocity"),
    ("biasEstimate", "S", 3, 1, "state", FORCE, None, "Estimated bias force"),
    ("positionEstimate", "S", 3, 1, "state", POS, None,
     "Estimated position and heading"),
    # ---- rates, 291-305 ---------------------------------------------------
    ("waveStateRate", "R", 6, 1, "rate", WAVE_RATE, None,
     "Time derivative of the wave model state"),
    ("velocityRate", "R", 3, 1, "rate", ACC, None,
     "Time derivative of the velocity estimate"),
    ("biasRate", "R", 3, 1, "rate", FORCE_RATE, None,
     "Time derivative of the bias estimate"),
    ("positionRate", "R", 3, 1, "rate", VEL, None,
     "Time derivative of the position estimate"),
    # ---- temporaries, no value reference ---------------------------------
    ("identityA", "T", 3, 3, "temporary", "1", None, ""),
    ("negFreqSquared", "T", 3, 3, "temporary", "1", None, ""),
    ("negTwiceDampFreq", "T", 3, 3, "temporary", "1", None, ""),
    ("identityC", "T", 3, 3, "temporary", "1", None, ""),
    ("k1UpperDiag", "T", 3, 3, "temporary", "1", None, ""),
    ("k1LowerDiag", "T", 3, 3, "temporary", "1", None, ""),
    ("biasGainDiag", "T", 3, 3, "temporary", "1", None, ""),
    ("velocityGainDiag", "T", 3, 3, "temporary", "1", None, ""),
    ("rotationTransposeA", "T", 3, 3, "temporary", "1", None, ""),
    ("linearDamping", "T", 3, 1, "temporary", "1", None, ""),
    ("quadraticDamping", "T", 3, 1, "temporary", "1", None, ""),
    ("gainK2", "T", 3, 3, "temporary", "1", None, ""),
    ("rotationTransposeB", "T", 3, 3, "temporary", "1", None, ""),
    ("forceWithBias", "T", 3, 1, "temporary", "1", None, ""),
]

VIEWS = [
    "waveDrive", "waveSystem", "waveFreqSquared", "waveDampFreq", "waveMotion",
    "waveOutput", "dampingForce", "dampingMatrix", "initialPose", "massMatrix",
    "massInverse", "biasDecay", "biasTimeInverse", "waveCorrection", "gainK1",
    "positionCorrection", "biasCorrection", "gainK3", "velocityCorrection",
    "gainK4", "innovation", "predictedMeasurement", "forceWithCorrection",
    "forceInput", "netForce", "earthVelocity", "rotation", "earthVelocityOut",
    "bodyVelocityCorrection", "bodyBias", "measurement", "velocityOutput",
    "controlForce", "measuredPosition", "positionOutput",
    "waveStateRate", "waveState", "waveStateInitial",
    "velocityRate", "velocityEstimate", "velocityInitial",
    "biasRate", "biasEstimate", "biasInitial",
    "positionRate", "positionEstimate", "positionInitial",
    "identityA", "negFreqSquared", "negTwiceDampFreq", "identityC",
    "k1UpperDiag", "k1LowerDiag", "biasGainDiag", "velocityGainDiag",
    "rotationTransposeA", "linearDamping", "quadraticDamping", "gainK2",
    "rotationTransposeB", "forceWithBias",
]

BLOCK_SIZES = {"P": 27, "I": 15, "V": 234, "S": 15, "R": 15}
TEMPORARY_SIZE = 108
WORKSPACE_SIZE = 42


# ---- what the FMI 2.0 description's InitialUnknowns depend on -------------
# For every element that initialisation computes (the "computed" quantities
# and the outputs), the knowns it depends on: parameters, settable start
# values and inputs, by their description names: what moving the known moves
# (the equations as written, on finite values; a sign of zero or a NaN that a
# product by a structural zero carries along is no dependency). An element
# left out depends on none (a constant such as the identity blocks and the
# zeros off the diagonals). Rows and columns count from 1.

def _per_axis(element, *knowns):
    """{element(i): [known[i] for each known]} for the three axes i."""
    return {element(i): [f"{k}[{i}]" for k in knowns] for i in (1, 2, 3)}


INITIAL_DEPENDENCIES = {
    "positionInitial": {(3, 1): ["initialPose[3]"]},
    "waveSystem": {**_per_axis(lambda i: (3 + i, i), "waveFrequency"),
                   **_per_axis(lambda i: (3 + i, 3 + i), "waveDamping", "waveFrequency")},
    "waveFreqSquared": _per_axis(lambda i: (i, i), "waveFrequency"),
    "waveDampFreq": _per_axis(lambda i: (i, i), "waveDamping", "waveFrequency"),
    "massMatrix": {(1, 1): ["mass", "massFactor"], (2, 2): ["mass", "massFactor"],
                   (3, 3): ["yawInertia"]},
    "massInverse": {(1, 1): ["mass", "massFactor"], (2, 2): ["mass", "massFactor"],
                    (3, 3): ["yawInertia"]},
    "biasTimeInverse": _per_axis(lambda i: (i, i), "biasTimeConstant"),
    "gainK1": {**_per_axis(lambda i: (i, i), "waveFrequency", "waveDamping", "notchDamping",
                           "cutoffFrequency"),
               **_per_axis(lambda i: (3 + i, i), "waveFrequency", "waveDamping",
                           "notchDamping")},
    "k1Upper": _per_axis(lambda i: (i, 1), "waveFrequency", "waveDamping", "notchDamping",
                         "cutoffFrequency"),
    "k1Lower": _per_axis(lambda i: (i, 1), "waveFrequency", "waveDamping", "notchDamping"),
    "gainK3": _per_axis(lambda i: (i, i), "biasGain"),
    "gainK4": _per_axis(lambda i: (i, i), "velocityGain"),
    # The earth-frame velocity turns the start velocity with the measured heading.
    "velocityOutput": {
        (1, 1): ["velocityInitial[1]", "velocityInitial[2]", "measuredPosition[3]"],
        (2, 1): ["velocityInitial[1]", "velocityInitial[2]", "measuredPosition[3]"],
        (3, 1): ["velocityInitial[3]"]},
    "positionOutput": {(3, 1): ["initialPose[3]"]},
}
