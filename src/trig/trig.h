// Sine and cosine of a double, correctly rounded to nearest (ties to even) for
// every finite argument, so the same bits on every platform and under any
// floating-point mode: integer arithmetic, with a faster path in double
// arithmetic only where the calling thread rounds to nearest and does not trap
// on inexact results (it may leave the inexact flag set). +-0 give +-0 and 1,
// a NaN comes back unchanged (its bits), and +-infinity give kTrigNaN.
// trig/README.md has the method and its error bounds.
#pragma once

#include <cstdint>

// The quiet NaN that +-infinity give, the same on every platform.
constexpr std::uint64_t kTrigNaN = 0x7ff8000000000000u;

// Both of the same angle, from one evaluation.
void realSinCos(double x, double* s, double* c);
double realSin(double x);
double realCos(double x);
