"""The arguments of tests/trig/arguments.h, drawn the same way in Python, and
the digest trig_check computes over their results."""

import struct

MASK = (1 << 64) - 1
BANDS = ["heading", "subnormal", "tiny", "small", "to1e5", "to1e22", "huge", "anybits"]
EXPONENTS = {"tiny": (-1022, -28), "small": (-28, 2), "to1e5": (3, 16),
             "to1e22": (17, 73), "huge": (74, 1023)}


class ArgumentStream:
    """splitmix64, as nextRandom in arguments.h."""

    def __init__(self, seed):
        self.state = seed & MASK

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        return z ^ (z >> 31)

    def draw(self, band):
        """The bits of the next argument of the band."""
        if band == "heading":
            unit = float(self.next() >> 11) * 2.0 ** -53
            x = (unit - 0.5) * 12.566370614359172
            return struct.unpack("<Q", struct.pack("<d", x))[0]
        if band == "subnormal":
            return self.next() & 0x800FFFFFFFFFFFFF
        if band in EXPONENTS:
            low, high = EXPONENTS[band]
            r = self.next()
            e = low + self.next() % (high - low + 1)
            return (r & 0x800FFFFFFFFFFFFF) | ((e + 1023) << 52)
        return self.next()


def arguments(band, count, seed):
    stream = ArgumentStream(seed)
    return [stream.draw(band) for _ in range(count)]


def digest(pairs):
    """FNV-1a over the 64-bit words sin, cos of each pair, as trig_check."""
    h = 0xCBF29CE484222325
    for s, c in pairs:
        h = ((h ^ s) * 0x100000001B3) & MASK
        h = ((h ^ c) * 0x100000001B3) & MASK
    return h
