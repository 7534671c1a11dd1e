// The core without any FMI type: instantiation and its refusals, the clock
// rules of a step, what a write does to the fast loop's cache, and the lists
// of two runs of three.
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

// A list of six value references as two runs of three is what masters name
// at every step, and is read or written in two copies: whatever the runs,
// the call must answer as the same list element by element does. Each list
// goes to one instance whole and, element by element, to a second (when the
// whole list is valid), and both must then hold the same bits, flags and
// cache; a finite-only set refuses a value that is not finite at its index.
TEST(Lists, TwoRunsOfThreeAnswerAsTheirElements) {
    const std::uint32_t f = vr::controlForce;
    const std::uint32_t top = model::realCount - 3;
    const struct {
        const char* name;
        std::uint32_t vr[6];
    } lists[] = {
        {"the inputs", {f, f + 1, f + 2, f + 3, f + 4, f + 5}},
        {"the inputs, measurement first", {f + 3, f + 4, f + 5, f, f + 1, f + 2}},
        {"overlapping inputs", {f + 1, f + 2, f + 3, f + 1, f + 2, f + 3}},
        {"the outputs", {vr::velocityOutput, vr::velocityOutput + 1, vr::velocityOutput + 2,
                         vr::positionOutput, vr::positionOutput + 1, vr::positionOutput + 2}},
        {"the outputs, position first",
         {vr::positionOutput, vr::positionOutput + 1, vr::positionOutput + 2, vr::velocityOutput,
          vr::velocityOutput + 1, vr::velocityOutput + 2}},
        {"inputs and one past them", {f + 3, f + 4, f + 5, f + 4, f + 5, f + 6}},
        {"one before the inputs", {f - 1, f, f + 1, f, f + 1, f + 2}},
        {"the last reals and parameters", {top, top + 1, top + 2, 0, 1, 2}},
        {"past the last real", {top + 1, top + 2, top + 3, f, f + 1, f + 2}},
        {"wrapping around", {0xFFFFFFFFu, 0, 1, f, f + 1, f + 2}},
        {"not runs", {f, f + 1, f + 3, f + 3, f + 4, f + 5}},
    };
    for (const auto& l : lists) {
        SCOPED_TRACE(l.name);
        bool valid = true;
        for (std::uint32_t v : l.vr) valid = valid && v < static_cast<std::uint32_t>(model::realCount);
        for (int call = 0; call < 3; ++call) {
            CountingHost host;
            SlaveFault fault = SlaveFault::none;
            SlaveInstance* whole = instanceCreate(SlaveSetup{"whole", coretest::hostOf(&host), 0}, &fault);
            SlaveInstance* single = instanceCreate(SlaveSetup{"single", coretest::hostOf(&host), 0}, &fault);
            ASSERT_NE(whole, nullptr);
            ASSERT_NE(single, nullptr);
            for (SlaveInstance* s : {whole, single}) {
                ASSERT_EQ(instanceInitialize(s, 0.0, false, 0.0), SlaveFault::none);
                ASSERT_EQ(instanceDoStep(s, 0.0, 0.1), SlaveFault::none);
                ASSERT_TRUE(s->fast.verified);
            }
            double values[6] = {1.5, -0.0, 2.5e-310, -3.0, 1e300, 0.25};
            if (call == 0) {  // get
                double got[6] = {};
                const SlaveFault f0 = instanceGetReal(whole, l.vr, 6, got);
                EXPECT_EQ(f0, valid ? SlaveFault::none : SlaveFault::badReference);
                for (int k = 0; k < 6 && valid; ++k) {
                    EXPECT_EQ(std::memcmp(&got[k], &whole->reals[l.vr[k]], sizeof(double)), 0) << k;
                }
            } else {
                const bool finiteOnly = call == 2;
                if (finiteOnly) values[4] = std::nan("");
                std::size_t at = 99;
                const SlaveFault f0 = finiteOnly ? instanceSetFiniteReal(whole, l.vr, 6, values, &at)
                                                 : instanceSetReal(whole, l.vr, 6, values);
                EXPECT_EQ(f0, !valid       ? SlaveFault::badReference
                              : finiteOnly ? SlaveFault::nonFinite
                                           : SlaveFault::none);
                if (valid && finiteOnly) {
                    EXPECT_EQ(at, 4u);
                }
                if (valid && !finiteOnly) {
                    for (int k = 0; k < 6; ++k) {
                        ASSERT_EQ(instanceSetReal(single, &l.vr[k], 1, &values[k]), SlaveFault::none);
                    }
                }
                EXPECT_EQ(std::memcmp(whole->reals, single->reals, sizeof whole->reals), 0);
                EXPECT_EQ(whole->fast.verified, single->fast.verified);
                EXPECT_EQ(whole->parametersChanged, single->parametersChanged);
            }
            instanceFree(whole);
            instanceFree(single);
            EXPECT_EQ(host.live, 0);
        }
    }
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
