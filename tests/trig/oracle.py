"""Correctly rounded sine and cosine of doubles from mpmath, for the tests and
the scripts that write their expected values.

Each value is computed at a working precision p and accepted only when every
number within a relative 2^-(p - 8) of it has the same nearest double; otherwise
p doubles, up to 2^14 bits. The results are returned as 64-bit patterns, with
the conventions of realSinCos for zeros, infinities and NaN.
"""

import struct

import mpmath

NAN_BITS = 0x7FF8000000000000
SIGN = 1 << 63
ONE_BITS = 0x3FF0000000000000


def to_double(bits):
    return struct.unpack("<d", struct.pack("<Q", bits))[0]


def to_bits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def nearest_bits(man, exp):
    """Bits of the double nearest to man 2^exp (man > 0), ties to even."""
    lead = man.bit_length() - 1 + exp           # floor(log2 value)
    grid = max(lead - 52, -1074)                # spacing of the doubles there
    shift = grid - exp
    if shift > 0:
        q, rem = man >> shift, man & ((1 << shift) - 1)
        half = 1 << (shift - 1)
        if rem > half or (rem == half and q & 1):
            q += 1
    else:
        q = man << -shift
    # q 2^grid with q < 2^53 (or exactly 2^53 after a carry)
    if q >= 1 << 53:
        q >>= 1
        grid += 1
    if q < 1 << 52:                             # subnormal
        assert grid == -1074
        return q
    biased = grid + 52 + 1023
    assert 0 < biased < 2047, "overflow"
    return (biased << 52) | (q - (1 << 52))


def _decide(value, slack_bits):
    """The nearest double's bits of a positive mpf, or None when the ball of
    relative radius 2^-slack_bits around it holds a rounding boundary."""
    sign, man, exp, _ = value._mpf_
    assert sign == 0 and man > 0
    # value (1 -+ 2^-k) = (man 2^k -+ man) 2^(exp - k)
    low = nearest_bits(man * (1 << slack_bits) - man, exp - slack_bits)
    high = nearest_bits(man * (1 << slack_bits) + man, exp - slack_bits)
    return low if low == high else None


def sin_cos_bits(x):
    """(sin bits, cos bits) of the double x, correctly rounded."""
    bits = to_bits(x)
    magnitude = bits & ~SIGN
    if magnitude > 0x7FF0000000000000:
        return bits, bits
    if magnitude == 0x7FF0000000000000:
        return NAN_BITS, NAN_BITS
    if magnitude == 0:
        return bits, ONE_BITS
    results = []
    for function in (mpmath.sin, mpmath.cos):
        prec = 128
        while True:
            with mpmath.workprec(prec):
                v = function(mpmath.mpf(x))
                negative = v < 0
                r = _decide(abs(v), prec - 8)
            if r is not None:
                results.append(r | (SIGN if negative else 0))
                break
            prec *= 2
            if prec > 1 << 14:
                raise RuntimeError(f"cannot round {function.__name__}({x!r})")
    return results[0], results[1]
