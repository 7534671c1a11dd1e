"""The parameter sets the vessel is checked on, bit for bit against the
reference (test_reference.py) and on every platform (digests.txt)."""

import math

import vessel_reference as ref

VR = ref.VR


def parameters(**changes):
    """The defaults with {name: value or [values]} changed."""
    p = list(ref.DEFAULTS)
    for name, value in changes.items():
        values = value if isinstance(value, list) else [value]
        for i, x in enumerate(values):
            p[VR[name] + i] = x
    return p


QUIET = dict(waveRms=[0.0] * 3, noiseRms=[0.0] * 3, forceVariation=[0.0] * 3)

# name: (parameters, seed, feedback, steps)
RUNS = {
    "demo": (parameters(), 1, False, 4000),
    "rough sea": (parameters(waveFrequency=[0.8, 0.7, 0.9], waveDamping=[0.05, 0.2, 0.0],
                             waveRms=[1.6, 1.8, math.radians(3.0)],
                             noiseRms=[0.5, 0.5, math.radians(0.6)],
                             meanForce=[90e3, -60e3, 0.9e6], forceVariation=[12e3, 12e3, 0.2e6],
                             forceTimeConstant=[60.0, 90.0, 1e4]), 7, False, 1500),
    "quiet": (parameters(**QUIET), 2, False, 1200),
    "odd manoeuvre": (parameters(moveNorth=-12.5, moveEast=40.0, turn=math.radians(-170.0),
                                 moveStart=5.0, moveEnd=60.0, turnStart=70.0, turnEnd=65.0),
                      -3, False, 1200),
    "bare hull": (parameters(massFactor=1.0, linearDamping=[0.0] * 3, quadraticDamping=[0.0] * 2,
                             controllerBandwidth=[0.2, 0.15, 0.3], controllerDamping=0.0,
                             meanForce=[0.0, 0.0, 0.0]), 123456789, False, 1200),
    "on the measurement": (parameters(), 11, True, 1500),
}
