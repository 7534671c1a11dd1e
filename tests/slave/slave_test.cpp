// The core without any FMI type: instantiation and its refusals, the clock
// rules of a step, and what a write does to the fast loop's cache.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "basis/sub_step.h"
#include "model_table.h"
#include "slave/slave.h"
#include "tests/slave/core_host.h"

namespace {

using namespace quaystone;

using coretest::CountingHost;
namespace vr = model::vr;

TEST(Instance, EachRefusedBlockGivesItsFaultAndLeavesNothing) {
    const struct {
        int refuseAt;
        SlaveFault fault;
    } cases[] = {{1, SlaveFault::recordMemory}, {2, SlaveFault::nameMemory}};
    for (const auto& c : cases) {
        CountingHost host;
        host.refuseAt = c.refuseAt;
        SlaveFault fault = SlaveFault::none;
        EXPECT_EQ(instanceCreate(SlaveSetup{"ship", coretest::hostOf(&host), 0}, &fault), nullptr);
        EXPECT_EQ(fault, c.fault);
        EXPECT_EQ(host.live, 0);
    }
    CountingHost host;
    SlaveFault fault = SlaveFault::none;
    EXPECT_EQ(instanceCreate(SlaveSetup{"", coretest::hostOf(&host), 0}, &fault), nullptr);
    EXPECT_EQ(fault, SlaveFault::missingName);
    EXPECT_EQ(instanceCreate(SlaveSetup{"ship", HostServices{nullptr, coretest::hostRelease}, 0},
                             &fault),
              nullptr);
    EXPECT_EQ(fault, SlaveFault::missingHost);
    EXPECT_EQ(host.made, 0);
}

TEST(Instance, StartsAtTheDefaultsAndGivesEveryBlockBack) {
    CountingHost host;
    SlaveFault fault = SlaveFault::none;
    SlaveInstance* s = instanceCreate(SlaveSetup{"ship", coretest::hostOf(&host), 0}, &fault);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(host.live, 2);  // the record and the name
    EXPECT_STREQ(s->instanceName, "ship");
    EXPECT_EQ(s->time, 0.0);
    EXPECT_EQ(s->stepSize, eulerStepSize);
    for (int k = 0; k < model::parameterCount; ++k) {
        EXPECT_EQ(std::memcmp(&s->reals[k], &model::parameterDefaults[k], sizeof(double)), 0) << k;
    }
    EXPECT_EQ(s->views[model::view::waveSystem].data, s->reals + vr::waveSystem);
    instanceFree(s);
    EXPECT_EQ(host.live, 0);
}

class Core : public ::testing::Test {
protected:
    void SetUp() override {
        SlaveFault fault = SlaveFault::none;
        s = instanceCreate(SlaveSetup{"ship", coretest::hostOf(&host), 0}, &fault);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(instanceInitialize(s, 0.0, true, 10.0), SlaveFault::none);
    }
    void TearDown() override {
        instanceFree(s);
        EXPECT_EQ(host.live, 0);
    }
    CountingHost host;
    SlaveInstance* s = nullptr;
};

// A communication point may lie 1e-9 max(1, |clock|) off the clock; the end
// must lie ahead of it and move past the point.
TEST_F(Core, StepRulesFollowTheClock) {
    ASSERT_EQ(instanceDoStep(s, 0.0, 0.3), SlaveFault::none);
    const double clock = s->time;
    const struct {
        double point, h;
        SlaveFault fault;
    } cases[] = {
        {clock, 0.1, SlaveFault::none},
        {clock + 0.5e-9, 0.1, SlaveFault::none},
        {clock - 2e-9, 0.1, SlaveFault::pointOffClock},
        {clock + 2e-9, 0.1, SlaveFault::pointOffClock},
        {clock, 1e-30, SlaveFault::noProgress},
        {clock + 0.9e-9, -1e-9, SlaveFault::noProgress},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(instanceStepFault(s, c.point, c.h), c.fault) << c.point << " + " << c.h;
    }
    EXPECT_EQ(timeTolerance(-1e6), 1e-3);
    EXPECT_EQ(timeTolerance(0.5), 1e-9);
}

// An input keeps what the fast loop verified; any other write, and a
// parameter's sets parametersChanged too.
TEST_F(Core, WritesKeepOrClearTheFastLoopsCache) {
    ASSERT_EQ(instanceDoStep(s, 0.0, 0.1), SlaveFault::none);
    EXPECT_EQ(s->fast.steps, 1u);
    EXPECT_TRUE(s->fast.verified);
    const std::uint32_t input = vr::controlForce;
    const double force = 1e5;
    ASSERT_EQ(instanceSetReal(s, &input, 1, &force), SlaveFault::none);
    EXPECT_TRUE(s->fast.verified);
    EXPECT_FALSE(s->parametersChanged);
    const std::uint32_t mass = vr::mass;
    const double heavier = 2.5e6;
    ASSERT_EQ(instanceSetReal(s, &mass, 1, &heavier), SlaveFault::none);
    EXPECT_FALSE(s->fast.verified);
    EXPECT_TRUE(s->parametersChanged);
    ASSERT_EQ(instanceDoStep(s, s->time, 0.1), SlaveFault::none);
    EXPECT_EQ(s->fast.steps, 2u);
    EXPECT_FALSE(s->parametersChanged);
}

// The preview of an initialisation sees what is written now, and leaves the
// instance as it was.
TEST_F(Core, PreviewIsTheInitialisationOfWhatIsWritten) {
    const std::uint32_t mass = vr::mass;
    const double heavier = 2.5e6;
    ASSERT_EQ(instanceSetReal(s, &mass, 1, &heavier), SlaveFault::none);
    s->experimentStartTime = 1.5;
    SlaveInstance* preview = static_cast<SlaveInstance*>(std::calloc(1, sizeof(SlaveInstance)));
    instancePreviewSetup(preview);
    ASSERT_EQ(instancePreviewInitialize(preview, s), SlaveFault::none);
    const double before = s->reals[vr::massInverse];
    ASSERT_EQ(instanceInitialize(s, 1.5, false, 0.0), SlaveFault::none);
    EXPECT_NE(before, s->reals[vr::massInverse]);
    EXPECT_EQ(std::memcmp(preview->reals, s->reals, sizeof s->reals), 0);
    EXPECT_EQ(preview->time, 1.5);
    std::free(preview);
}

}  // namespace
