// The natural logarithm and the exponential from +, -, *, / and the bits of
// a double alone, each operation correctly rounded on every IEEE platform,
// so the same bits everywhere (no fused multiply-add: the build forbids
// contraction). Not correctly rounded themselves: docs/vessel.md gives their
// measured accuracy against mpmath.
#pragma once

// ln x: -infinity for +-0, NaN for x < 0 and for NaN, +infinity for +infinity.
double basicLog(double x);

// e^x: 0 below the smallest subnormal's range, +infinity above the largest
// double's, NaN for NaN.
double basicExp(double x);
