// Several instances in one process, as a master runs them; many threads at
// once are the thread tests' part.
#include "fmi1_fixture.h"

namespace fmi1test {
namespace {

using LifecycleTest = SlaveTest;

// Two instances stepped in turn on one thread behave as if each ran alone.
TEST_F(LifecycleTest, InterleavedInstancesAreIndependent) {
    fmiComponent a = createInitialized();
    fmiComponent b = createInitialized();
    fmiComponent solo = createInitialized();
    for (int step = 0; step < 30; ++step) {
        double xa[6], xb[6];
        inputsFor(0, step, xa);
        inputsFor(1, step, xb);
        ASSERT_EQ(f.setReal(a, inputRefs, 6, xa), fmiOK);
        ASSERT_EQ(f.setReal(b, inputRefs, 6, xb), fmiOK);
        ASSERT_EQ(f.setReal(solo, inputRefs, 6, xa), fmiOK);
        ASSERT_EQ(f.doStep(b, 0.1 * step, 0.1, fmiTrue), fmiOK);
        ASSERT_EQ(f.doStep(a, 0.1 * step, 0.1, fmiTrue), fmiOK);
        ASSERT_EQ(f.doStep(solo, 0.1 * step, 0.1, fmiTrue), fmiOK);
    }
    EXPECT_EQ(allReals(a), allReals(solo));
    EXPECT_NE(allReals(a), allReals(b));
}

}  // namespace
}  // namespace fmi1test
