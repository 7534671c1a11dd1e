// Whether an instance may run the wide loop (fast_wide.h): asked of the CPU at
// every instantiation, so that nothing runs at load time and nothing is kept
// but in the instance. Built for the baseline instruction set, as the rest of
// the library.
#include "fast/fast_wide.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace quaystone {

namespace {

#if defined(__x86_64__) || defined(__i386__)

// The CPU has AVX and AVX2, and the system has enabled the saving of the
// 128-bit and 256-bit registers (XCR0 bits 1 and 2), without which AVX code
// faults or loses the upper halves on a context switch. Three cpuid at most
// (a virtual machine traps each one, a few microseconds): leaf 1 first, so
// that a CPU without AVX answers after one; leaf 7 only where leaf 0 says it
// exists.
bool cpuRunsAvx2() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(1, eax, ebx, ecx, edx);
    if ((ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0) {
        return false;
    }
    unsigned xcr0 = 0, xcr0High = 0;
    __asm__ volatile("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
    if ((xcr0 & 0x6) != 0x6) {
        return false;
    }
    __cpuid(0, eax, ebx, ecx, edx);
    if (eax < 7) {
        return false;
    }
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    return (ebx & bit_AVX2) != 0;
}

#else

bool cpuRunsAvx2() {
    return false;
}

#endif

}  // namespace

bool fastWideLoopUsable() {
    return fastWideLoopBuilt() && cpuRunsAvx2();
}

}  // namespace quaystone
