"""The one table of the vessel simulation: every parameter, input and output.

The vessel is the ship the observer is tried on: its hull (the observer's
defaults), the wave-induced motion, the slowly varying environmental force,
the sensor noise, the station-keeping controller and its manoeuvre. From this
file the build generates the C++ header of the vessel core (value-reference
constants, start values, valid ranges, names) and, for an FMI 2.0 master,
the model description; docs/vessel.md shows its variables section.

Each quantity is one row of QUANTITIES, in value-reference order:
    (name, type, size, kind, units, start, valid, labels, description)

type     Real, Integer or Boolean. The reals take value references 0 onward,
         one per element, in table order; the integer and the boolean come
         after the last real, so that every value reference names one
         variable whatever its type.
size     number of elements; 3 for a quantity per degree of freedom.
kind     parameter (read at initialisation), input (read at every
         communication point) or output (written at every one).
units    one unit, or one per element.
start    one number for every element, or one per element.
valid    the valid range of a parameter: "any" (any finite number),
         "nonNegative" or "positive" ("integer" for the seed); None for
         inputs and outputs.
labels   the element names of a vector (None for a scalar).
description  what a ship engineer reads; the generator adds the element.
"""

import math

MODEL_IDENTIFIER = "QuaystoneVessel"
MODEL_NAME = "Quaystone vessel: a dynamically positioned ship with its truth"
MODEL_DESCRIPTION = (
    "A station-keeping ship in waves for trying a DP observer on: hull, wave-induced "
    "motion, slowly varying environmental force, sensor noise and a PID controller with "
    "feed-forward on a manoeuvre; commanded thrust, true and measured position and "
    "heading (RK4 at 0.01 s, 0.1 s communication step, the same bits on every platform)."
)

# The communication step and the integration inside it: fixed, as the
# random numbers are drawn per step.
STEP = 0.1
SUBSTEPS = 10

EARTH = ("north", "east", "heading")
EARTH_RATE = ("north", "east", "yaw rate")
EARTH_FORCE = ("north", "east", "yaw")
BODY = ("surge", "sway", "yaw")
POS = ["m", "m", "rad"]
VEL = ["m/s", "m/s", "rad/s"]
FORCE = ["N", "N", "N.m"]

QUANTITIES = [
    # ---- the hull: the observer's defaults -------------------------------
    ("mass", "Real", 1, "parameter", "kg", 2365000.0, "positive", None, "Ship mass"),
    ("massFactor", "Real", 1, "parameter", "1", 1.4, "positive", None,
     "Factor on the mass for surge and sway (added mass)"),
    ("yawInertia", "Real", 1, "parameter", "kg.m2", 2351795416.6667, "positive", None,
     "Yaw moment of inertia, including added inertia"),
    ("linearDamping", "Real", 3, "parameter", ["kg/s", "kg/s", "kg.m2/s"],
     [30000.0, 45000.0, 100000000.0], "nonNegative", BODY, "Linear damping"),
    ("quadraticDamping", "Real", 2, "parameter", "kg/m", [5637.5, 27418.0],
     "nonNegative", BODY[:2], "Quadratic damping"),
    # ---- the sea: wave-induced motion, per degree of freedom -----------------
    ("waveFrequency", "Real", 3, "parameter", "rad/s", 0.4, "positive", EARTH,
     "Peak frequency of the wave-induced motion"),
    ("waveDamping", "Real", 3, "parameter", "1", 0.1, "nonNegative", EARTH,
     "Relative damping of the wave-induced motion"),
    ("waveRms", "Real", 3, "parameter", POS, [0.8, 0.9, math.radians(1.5)],
     "nonNegative", EARTH, "RMS of the wave-induced motion"),
    ("noiseRms", "Real", 3, "parameter", POS, [0.25, 0.25, math.radians(0.3)],
     "nonNegative", EARTH, "RMS of the white sensor noise on the measurement"),
    # ---- the load: environmental force in the earth frame ---------------------
    ("meanForce", "Real", 3, "parameter", FORCE, [30.0e3, -20.0e3, 0.3e6], "any",
     EARTH_FORCE, "Mean environmental force, earth frame"),
    ("forceVariation", "Real", 3, "parameter", FORCE, [8.0e3, 8.0e3, 0.15e6],
     "nonNegative", EARTH_FORCE, "RMS of the slow variation of the environmental force"),
    ("forceTimeConstant", "Real", 3, "parameter", "s", 600.0, "positive", EARTH_FORCE,
     "Time constant of the slow variation"),
    # ---- the manoeuvre: a move, then a turn ---------------------------------
    ("moveNorth", "Real", 1, "parameter", "m", 30.0, "any", None,
     "Northward move of the manoeuvre"),
    ("moveEast", "Real", 1, "parameter", "m", 15.0, "any", None,
     "Eastward move, at the same time"),
    ("turn", "Real", 1, "parameter", "rad", math.radians(30.0), "any", None,
     "Heading after the turn that follows the move"),
    ("moveStart", "Real", 1, "parameter", "s", 100.0, "any", None,
     "Start of the move, from the start of the run"),
    ("moveEnd", "Real", 1, "parameter", "s", 250.0, "any", None, "End of the move"),
    ("turnStart", "Real", 1, "parameter", "s", 250.0, "any", None, "Start of the turn"),
    ("turnEnd", "Real", 1, "parameter", "s", 330.0, "any", None, "End of the turn"),
    # ---- the controller ----------------------------------------------------
    ("controllerBandwidth", "Real", 3, "parameter", "rad/s", [0.06, 0.06, 0.1],
     "positive", EARTH, "Bandwidth of the PID controller"),
    ("controllerDamping", "Real", 1, "parameter", "1", 0.8, "nonNegative", None,
     "Relative damping of the PID controller"),
    # ---- what the controller may act on instead of the truth ------------------
    ("estimatedPosition", "Real", 3, "input", POS, 0.0, None, EARTH,
     "Estimated position and heading, used by the controller when controlOnEstimate is true"),
    ("estimatedVelocity", "Real", 3, "input", VEL, 0.0, None, EARTH_RATE,
     "Estimated velocity in the earth frame, used by the controller when "
     "controlOnEstimate is true"),
    # ---- outputs ---------------------------------------------------------
    ("controlForce", "Real", 3, "output", FORCE, 0.0, None, BODY,
     "Commanded thrust, body frame, applied over the next communication step"),
    ("measuredPosition", "Real", 3, "output", POS, 0.0, None, EARTH,
     "Measured position and heading: true position plus wave motion plus noise"),
    ("truePosition", "Real", 3, "output", POS, 0.0, None, EARTH,
     "True low-frequency position and heading"),
    ("trueVelocity", "Real", 3, "output", VEL, 0.0, None, EARTH_RATE,
     "True low-frequency velocity in the earth frame"),
    ("waveMotion", "Real", 3, "output", POS, 0.0, None, EARTH,
     "True wave-induced motion in the measurement"),
    ("environmentalForce", "Real", 3, "output", FORCE, 0.0, None, EARTH_FORCE,
     "True environmental force, earth frame, acting over the next communication step"),
    # ---- the seed and the switch -------------------------------------------
    ("seed", "Integer", 1, "parameter", "", 1, "integer", None,
     "Seed of the waves, the force variation and the noise"),
    ("controlOnEstimate", "Boolean", 1, "input", "", 0, None, None,
     "The controller acts on the estimate inputs instead of the true motion"),
]

# What each check at initialisation refuses; parameters only.
VALID_RANGES = {
    "any": "any finite number",
    "nonNegative": "finite, not below 0",
    "positive": "finite, above 0",
    "integer": "any 32-bit integer",
}
