// The wide sub-step loop: the baseline loop's sub-steps (fast_step.h) with
// every vector of three in one 256-bit register, four lanes of which the
// fourth is spare, where the CPU has AVX2. The same IEEE operations on the
// same operands in the same order as the baseline loop, so the same bits: no
// fused multiply-add (the file is built with -mavx2 alone, never -mfma, and
// -ffp-contract=off), no reordering.
//
// An instance chooses its loop once, at instantiation (fastWideLoopUsable);
// nothing is detected at load time and nothing is kept outside the instance.
// The wide loop's file (fast_wide.cpp) is the only one built with -mavx2; it
// leaves nothing for the rest of the library to link against but the two
// functions below (tests/fastpath checks its symbols). Built without -mavx2
// (a build of the sources with no flag of its own, or a CPU other than
// x86-64) it has no wide loop, and every instance runs the baseline one.
#pragma once

#include "basis/sub_step.h"
#include "fast/fast_clock.h"
#include "fast/fast_frame.h"

namespace quaystone {

// Whether this build has the wide loop: its file was built with AVX2.
bool fastWideLoopBuilt();

// Whether an instance made now may run the wide loop: the build has it, the
// CPU has AVX2 (cpuid) and the system saves the 256-bit registers (xgetbv).
bool fastWideLoopUsable();

// The sub-steps of a call but its last evaluation, the first of size *h from
// *time, as the baseline loop runs them: the states advanced and the rates of
// every sub-step but the last evaluated; *time, *h and *ending as
// subStepFollows leaves them after the last. Only where fastWideLoopUsable.
void fastWideSubSteps(const FastFrame& frame, const FastClock& clock, FastStates* states,
                      FastStates* rates, double* time, double* h, StepEnd* ending);

}  // namespace quaystone
