// The vessel core: its generator and normal numbers, the manoeuvre's
// blend, the controller's input switch, initialisation and the record as a
// plain copyable value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/support/bits.h"
#include "vessel/basic_math.h"
#include "vessel/manoeuvre.h"
#include "vessel/random.h"
#include "vessel/vessel.h"
#include "vessel/ziggurat_tables.h"

namespace {

namespace vr = vessel::vr;

// ---- the generator -------------------------------------------------------------

TEST(VesselRandom, SplitMix64GivesItsPublishedSequenceFromZero) {
    std::uint64_t counter = 0;
    EXPECT_EQ(splitMix64(&counter), 0xe220a8397b1dcdafu);
    EXPECT_EQ(splitMix64(&counter), 0x6e789e6aa1b965f4u);
    EXPECT_EQ(splitMix64(&counter), 0x06c45d188009454fu);
}

TEST(VesselRandom, XoshiroGivesTheKnownSequenceFromAState) {
    // The outputs of xoshiro256** from the words 1, 2, 3, 4 (randomgen's
    // Xoshiro256 gives the same: tests/vessel/test_generator.py).
    VesselRandom random = {{1, 2, 3, 4}};
    const std::uint64_t expected[] = {0x2d00u, 0x0u, 0x5a007080u, 0x10e0000000009d80u,
                                      0x10e0b61ce1009d80u, 0x0870021ce143ad00u};
    for (std::uint64_t e : expected) {
        EXPECT_EQ(randomNext(&random), e);
    }
}

TEST(VesselRandom, TheSeedFillsTheWordsFromSplitMix64) {
    for (std::uint64_t seed : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{0xffffffffu}}) {
        VesselRandom random;
        randomSeed(&random, seed);
        std::uint64_t counter = seed;
        for (std::uint64_t word : random.words) {
            EXPECT_EQ(word, splitMix64(&counter));
        }
    }
}

// ---- the normal numbers -------------------------------------------------------

// Standard normal tail probability P(Z > z).
double upperTail(double z) {
    return 0.5 * std::erfc(z / std::sqrt(2.0));
}

TEST(VesselNormal, MomentsTailsAndHistogramAgreeWithTheNormalWithinSamplingError) {
    VesselRandom random;
    randomSeed(&random, 7);
    const long n = 4000000;
    double sum = 0.0, sum2 = 0.0, sum3 = 0.0, sum4 = 0.0;
    const double edges[] = {1.0, 2.0, 3.0, 4.0, 5.0};
    long beyond[5] = {};
    // Bins of 0.125 in |z| up to 4.5: a layer of the ziggurat drawn too
    // often or too rarely shows as a bin out of line.
    constexpr int kBins = 36;
    long bins[kBins] = {};
    long negative = 0;
    double largest = 0.0;
    for (long k = 0; k < n; ++k) {
        const double z = randomNormal(&random);
        sum += z;
        sum2 += z * z;
        sum3 += z * z * z;
        sum4 += z * z * z * z;
        const double a = std::fabs(z);
        largest = a > largest ? a : largest;
        negative += std::signbit(z) ? 1 : 0;
        for (int j = 0; j < 5; ++j) {
            beyond[j] += a > edges[j] ? 1 : 0;
        }
        if (a < kBins * 0.125) {
            bins[static_cast<int>(a * 8.0)] += 1;
        }
    }
    // Five standard errors of each estimate of a standard normal.
    const double root = std::sqrt(static_cast<double>(n));
    EXPECT_NEAR(sum / n, 0.0, 5.0 / root);
    EXPECT_NEAR(sum2 / n, 1.0, 5.0 * std::sqrt(2.0) / root);
    EXPECT_NEAR(sum3 / n, 0.0, 5.0 * std::sqrt(15.0) / root);
    EXPECT_NEAR(sum4 / n, 3.0, 5.0 * std::sqrt(96.0) / root);
    EXPECT_NEAR(static_cast<double>(negative), 0.5 * n, 5.0 * 0.5 * root);
    const auto expectCount = [n](long count, double p, const char* what, double at) {
        const double expected = p * n;
        EXPECT_NEAR(static_cast<double>(count), expected, 5.0 * std::sqrt(expected * (1.0 - p)) + 1.0)
            << what << " " << at;
    };
    for (int j = 0; j < 5; ++j) {
        expectCount(beyond[j], 2.0 * upperTail(edges[j]), "beyond", edges[j]);
    }
    for (int j = 0; j < kBins; ++j) {
        const double p = 2.0 * (upperTail(j * 0.125) - upperTail((j + 1) * 0.125));
        expectCount(bins[j], p, "in the bin from", j * 0.125);
    }
    // The tail ends at r - ln(2^-53) / r.
    EXPECT_LE(largest, ziggurat::kTail + 53.0 * std::log(2.0) / ziggurat::kTail);
}

TEST(VesselNormal, InsideItsBoxANormalIsTheLayersWidthTimesTheFractionOfOneOutput) {
    // Bits 0-7 of the output the layer, bit 8 the sign, bits 11-63 the
    // fraction; a normal inside the box below the next layer takes that one
    // output, one beyond it takes more.
    int inside = 0;
    int beyondTheBox = 0;
    for (std::uint64_t seed : {std::uint64_t{1}, std::uint64_t{3}, std::uint64_t{2026}}) {
        VesselRandom random;
        randomSeed(&random, seed);
        for (int k = 0; k < 20000; ++k) {
            VesselRandom raw = random;
            const std::uint64_t w = randomNext(&raw);
            const int layer = static_cast<int>(w & 0xff);
            const double x = static_cast<double>(w >> 11) * 0x1p-53 * ziggurat::kX[layer];
            const double z = randomNormal(&random);
            const bool same = std::memcmp(random.words, raw.words, sizeof raw.words) == 0;
            if (x < ziggurat::kX[layer + 1]) {
                ASSERT_EQ(bitsOf(z), bitsOf((w & 0x100) != 0 ? -x : x));
                ASSERT_TRUE(same);
                ++inside;
            } else {
                ASSERT_FALSE(same);
                ++beyondTheBox;
            }
        }
    }
    // About 1.2 % of the draws go beyond the box with 256 layers.
    EXPECT_GT(beyondTheBox, 300);
    EXPECT_GT(inside, 50 * beyondTheBox);
}

TEST(VesselNormal, TheSameSeedGivesTheSameBitsAndACopyContinuesThem) {
    VesselRandom first;
    VesselRandom second;
    randomSeed(&first, 11);
    randomSeed(&second, 11);
    for (int k = 0; k < 1001; ++k) {
        ASSERT_EQ(bitsOf(randomNormal(&first)), bitsOf(randomNormal(&second)));
    }
    VesselRandom copy;
    std::memcpy(&copy, &first, sizeof copy);
    for (int k = 0; k < 1000; ++k) {
        ASSERT_EQ(bitsOf(randomNormal(&first)), bitsOf(randomNormal(&copy)));
    }
    VesselRandom other;
    randomSeed(&other, 12);
    int same = 0;
    for (int k = 0; k < 1000; ++k) {
        same += bitsOf(randomNormal(&first)) == bitsOf(randomNormal(&other)) ? 1 : 0;
    }
    EXPECT_EQ(same, 0);
}

// ---- logarithm and exponential at their edges ------------------------------------

TEST(VesselBasicMath, SpecialArguments) {
    const std::uint64_t inf = 0x7ff0000000000000u;
    const std::uint64_t minusInf = 0xfff0000000000000u;
    const std::uint64_t nan = 0x7ff8000000000000u;
    const std::uint64_t one = 0x3ff0000000000000u;
    struct Case {
        double x;
        std::uint64_t log;
        std::uint64_t exp;
    };
    const Case cases[] = {
        {0.0, minusInf, one},           {-0.0, minusInf, one},
        {1.0, 0u, 0x4005bf0a8b145769u},  // e, the double nearest to it
        {fromBits(inf), inf, inf},      {fromBits(minusInf), nan, 0u},
        {-1e-300, nan, one},            {1000.0, 0x401ba18a998fffa0u, inf},
        {-1000.0, nan, 0u},             {fromBits(1), 0xc0874385446d71c3u, one},  // the smallest subnormal
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hex16(bitsOf(basicLog(c.x))), hex16(c.log)) << c.x;
        EXPECT_EQ(hex16(bitsOf(basicExp(c.x))), hex16(c.exp)) << c.x;
    }
    // A NaN comes back with its bits.
    for (std::uint64_t bits : {std::uint64_t{0x7ff4000000000123u}, std::uint64_t{0xfff8000000000000u}}) {
        EXPECT_EQ(bitsOf(basicLog(fromBits(bits))), bits);
        EXPECT_EQ(bitsOf(basicExp(fromBits(bits))), bits);
    }
    // The ends of e^x: one rounding into the subnormals, 0 beyond them; the
    // largest finite argument stays finite.
    EXPECT_EQ(basicExp(-745.0), fromBits(1));
    EXPECT_EQ(basicExp(-746.0), 0.0);
    EXPECT_GT(basicExp(-740.0), 0.0);
    EXPECT_LT(basicExp(-740.0), 0x1p-1022);
    EXPECT_LT(basicExp(0x1.62e42fefa39efp+9), fromBits(inf));
    EXPECT_EQ(basicExp(0x1.62e42fefa39f0p+9), fromBits(inf));
}

// ---- the manoeuvre ------------------------------------------------------------------

TEST(VesselManoeuvre, TheBlendRunsFromZeroToOneSmoothly) {
    struct Case {
        double t;
        double value;
        double rate;
        double acceleration;
    };
    // A leg from 100 s to 200 s.
    const Case cases[] = {
        {-5.0, 0.0, 0.0, 0.0}, {100.0, 0.0, 0.0, 0.0}, {150.0, 0.5, 1.875 / 100.0, 0.0},
        {200.0, 1.0, 0.0, 0.0}, {1e9, 1.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        const VesselBlend b = vesselBlend(c.t, 100.0, 200.0);
        EXPECT_EQ(b.value, c.value) << c.t;
        EXPECT_EQ(b.rate, c.rate) << c.t;
        EXPECT_EQ(b.acceleration, c.acceleration) << c.t;
    }
    // The derivatives are those of the value (central differences), it is
    // symmetric about the middle and it rises throughout.
    double last = 0.0;
    for (double t = 100.5; t < 200.0; t += 1.0) {
        const VesselBlend b = vesselBlend(t, 100.0, 200.0);
        const VesselBlend before = vesselBlend(t - 1e-4, 100.0, 200.0);
        const VesselBlend after = vesselBlend(t + 1e-4, 100.0, 200.0);
        EXPECT_NEAR(b.rate, (after.value - before.value) / 2e-4, 1e-9) << t;
        EXPECT_NEAR(b.acceleration, (after.rate - before.rate) / 2e-4, 1e-9) << t;
        EXPECT_NEAR(b.value + vesselBlend(300.0 - t, 100.0, 200.0).value, 1.0, 1e-15) << t;
        EXPECT_GT(b.value, last) << t;
        last = b.value;
    }
    // Near both ends the value and the rate go to 0 (or 1) continuously.
    EXPECT_LT(vesselBlend(100.001, 100.0, 200.0).value, 1e-14);
    EXPECT_LT(vesselBlend(100.001, 100.0, 200.0).rate, 1e-10);
    EXPECT_GT(vesselBlend(199.999, 100.0, 200.0).value, 1.0 - 1e-14);
    // A leg that ends where it starts, or before, is a step at its start.
    EXPECT_EQ(vesselBlend(50.0, 50.0, 50.0).value, 0.0);
    EXPECT_EQ(vesselBlend(50.5, 50.0, 50.0).value, 1.0);
    EXPECT_EQ(vesselBlend(50.5, 50.0, 40.0).value, 1.0);
    EXPECT_EQ(vesselBlend(50.5, 50.0, 40.0).rate, 0.0);
}

TEST(VesselManoeuvre, TheReferenceMovesThenTurnsFromThePreviousTarget) {
    const VesselLeg legs[2] = {{100.0, 250.0, {30.0, 15.0, 0.0}}, {250.0, 330.0, {30.0, 15.0, 0.5}}};
    double ref[9];
    vesselReference(legs, 2, 0.0, ref);
    for (double x : ref) {
        EXPECT_EQ(bitsOf(x), 0u);  // +0.0 all through
    }
    vesselReference(legs, 2, 175.0, ref);
    EXPECT_EQ(ref[0], 15.0);
    EXPECT_EQ(ref[1], 7.5);
    EXPECT_EQ(ref[2], 0.0);
    EXPECT_GT(ref[3], 0.0);
    EXPECT_EQ(ref[5], 0.0);
    vesselReference(legs, 2, 290.0, ref);
    EXPECT_EQ(ref[0], 30.0);
    EXPECT_EQ(ref[1], 15.0);
    EXPECT_EQ(ref[2], 0.25);
    EXPECT_EQ(ref[3], 0.0);
    EXPECT_GT(ref[5], 0.0);
    vesselReference(legs, 2, 400.0, ref);
    const double end[9] = {30.0, 15.0, 0.5, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(ref[k], end[k]) << k;
    }
}

// ---- the record -----------------------------------------------------------------------

// A vessel with the defaults; quiet: no waves, no noise, no force variation.
VesselRecord defaults(bool quiet = false) {
    VesselRecord v;
    vesselSetDefaults(&v);
    if (quiet) {
        for (int i = 0; i < 3; ++i) {
            v.reals[vr::waveRms + i] = 0.0;
            v.reals[vr::noiseRms + i] = 0.0;
            v.reals[vr::forceVariation + i] = 0.0;
        }
    }
    return v;
}

std::vector<std::uint64_t> realBits(const VesselRecord& v) {
    std::vector<std::uint64_t> out;
    for (double x : v.reals) {
        out.push_back(bitsOf(x));
    }
    return out;
}

TEST(VesselRecord, DefaultsAreTheTablesStartValues) {
    VesselRecord v = defaults();
    EXPECT_EQ(v.reals[vr::mass], 2365000.0);
    EXPECT_EQ(v.reals[vr::yawInertia], 2351795416.6667);
    EXPECT_EQ(v.reals[vr::waveRms + 2], 1.5 * (3.141592653589793 / 180.0));  // math.radians(1.5)
    EXPECT_EQ(v.reals[vr::turnEnd], 330.0);
    EXPECT_EQ(v.reals[vr::controlForce], 0.0);
    EXPECT_EQ(v.seed, 1);
    EXPECT_FALSE(v.controlOnEstimate);
    EXPECT_FALSE(v.initialised);
    EXPECT_EQ(vesselStep(&v), VesselStatus::notInitialised);
    EXPECT_EQ(realBits(v), realBits(defaults()));
}

TEST(VesselRecord, InitialisationRefusesBadParametersAndChangesNothing) {
    const double inf = fromBits(0x7ff0000000000000u);
    const double nan = fromBits(0x7ff8000000000000u);
    struct Case {
        std::uint32_t vr;
        double value;
        VesselStatus status;
        std::uint32_t reference;
    };
    const Case cases[] = {
        {vr::mass, 0.0, VesselStatus::invalidParameter, vr::mass},
        {vr::mass, -1.0, VesselStatus::invalidParameter, vr::mass},
        {vr::yawInertia, inf, VesselStatus::invalidParameter, vr::yawInertia},
        {vr::linearDamping + 2, -1e-300, VesselStatus::invalidParameter, vr::linearDamping + 2},
        {vr::waveFrequency + 1, 0.0, VesselStatus::invalidParameter, vr::waveFrequency + 1},
        {vr::waveDamping, nan, VesselStatus::invalidParameter, vr::waveDamping},
        {vr::noiseRms + 2, -0.1, VesselStatus::invalidParameter, vr::noiseRms + 2},
        {vr::meanForce + 1, -inf, VesselStatus::invalidParameter, vr::meanForce + 1},
        {vr::forceTimeConstant, 0.0, VesselStatus::invalidParameter, vr::forceTimeConstant},
        {vr::moveStart, nan, VesselStatus::invalidParameter, vr::moveStart},
        {vr::controllerBandwidth + 2, 0.0, VesselStatus::invalidParameter, vr::controllerBandwidth + 2},
        {vr::controllerDamping, -0.5, VesselStatus::invalidParameter, vr::controllerDamping},
        {vr::massFactor, 1e303, VesselStatus::parameterOverflow, vr::massFactor},
        {vr::waveFrequency + 1, 1e-310, VesselStatus::parameterOverflow, vr::waveFrequency + 1},
        {vr::controllerBandwidth, 1e-120, VesselStatus::parameterOverflow, vr::controllerBandwidth},
        {vr::controllerBandwidth + 1, 1e120, VesselStatus::parameterOverflow, vr::controllerBandwidth + 1},
    };
    for (const Case& c : cases) {
        // Refused before and after a good run alike: nothing changes.
        for (bool ran : {false, true}) {
            VesselRecord v = defaults();
            if (ran) {
                ASSERT_EQ(vesselInitialise(&v).status, VesselStatus::ok);
                ASSERT_EQ(vesselStep(&v), VesselStatus::ok);
            }
            v.reals[c.vr] = c.value;
            VesselRecord before;
            std::memcpy(&before, &v, sizeof v);
            const VesselProblem p = vesselInitialise(&v);
            EXPECT_EQ(p.status, c.status) << c.vr << " = " << c.value;
            EXPECT_EQ(p.reference, c.reference) << c.vr << " = " << c.value;
            EXPECT_EQ(std::memcmp(&before, &v, sizeof v), 0) << c.vr << " = " << c.value;
            EXPECT_EQ(vesselStep(&v), ran ? VesselStatus::ok : VesselStatus::notInitialised);
        }
    }
    // The edges of the ranges are accepted.
    VesselRecord v = defaults();
    v.reals[vr::waveDamping] = 0.0;
    v.reals[vr::linearDamping] = 0.0;
    v.reals[vr::controllerDamping] = 0.0;
    v.reals[vr::meanForce] = -1e6;
    v.reals[vr::moveStart] = -10.0;
    EXPECT_EQ(vesselInitialise(&v).status, VesselStatus::ok);
}

TEST(VesselRecord, ACopyContinuesWithTheSameBitsAndAReinitialisationStartsAfresh) {
    VesselRecord v = defaults();
    v.seed = 5;
    ASSERT_EQ(vesselInitialise(&v).status, VesselStatus::ok);
    const std::vector<std::uint64_t> start = realBits(v);
    std::vector<std::vector<std::uint64_t>> first;
    for (int k = 0; k < 50; ++k) {
        ASSERT_EQ(vesselStep(&v), VesselStatus::ok);
        first.push_back(realBits(v));
    }
    VesselRecord copy;
    std::memcpy(&copy, &v, sizeof v);
    for (int k = 0; k < 50; ++k) {
        vesselStep(&v);
        vesselStep(&copy);
        ASSERT_EQ(realBits(v), realBits(copy)) << k;
    }
    EXPECT_EQ(vesselTime(&v), 100 * 0.1);
    ASSERT_EQ(vesselInitialise(&v).status, VesselStatus::ok);
    EXPECT_EQ(realBits(v), start);
    for (int k = 0; k < 50; ++k) {
        vesselStep(&v);
        ASSERT_EQ(realBits(v), first[static_cast<std::size_t>(k)]) << k;
    }
}

TEST(VesselRecord, TheSeedChangesTheSeaAndNothingElse) {
    VesselRecord a = defaults();
    VesselRecord b = defaults();
    b.seed = -7;  // its 32 bits as an unsigned number
    vesselInitialise(&a);
    vesselInitialise(&b);
    EXPECT_NE(a.reals[vr::waveMotion], b.reals[vr::waveMotion]);
    EXPECT_NE(a.reals[vr::measuredPosition + 1], b.reals[vr::measuredPosition + 1]);
    for (int i = 0; i < vessel::parameterCount; ++i) {
        EXPECT_EQ(bitsOf(a.reals[i]), bitsOf(b.reals[i]));
    }
    EXPECT_EQ(a.reals[vr::truePosition], 0.0);
    EXPECT_EQ(b.reals[vr::truePosition], 0.0);
}

TEST(VesselRecord, TheControllerFollowsTheManoeuvre) {
    VesselRecord v = defaults(true);
    ASSERT_EQ(vesselInitialise(&v).status, VesselStatus::ok);
    double largestError = 0.0;
    for (int k = 0; k < 4000; ++k) {
        vesselStep(&v);
        if (k == 999) {  // 100 s: still on station
            EXPECT_NEAR(v.reals[vr::truePosition], 0.0, 1e-6);
            EXPECT_NEAR(v.reals[vr::truePosition + 1], 0.0, 1e-6);
        }
        const double t = vesselTime(&v);
        if (t > 150.0 && t < 240.0) {
            // on the move: close to the reference, east half of north
            const double error = v.reals[vr::truePosition + 1] - 0.5 * v.reals[vr::truePosition];
            largestError = std::fabs(error) > largestError ? std::fabs(error) : largestError;
        }
    }
    EXPECT_LT(largestError, 0.5);
    // At 400 s, 70 s after the turn: at the target.
    EXPECT_NEAR(v.reals[vr::truePosition], 30.0, 0.05);
    EXPECT_NEAR(v.reals[vr::truePosition + 1], 15.0, 0.05);
    EXPECT_NEAR(v.reals[vr::truePosition + 2], 30.0 * 3.141592653589793 / 180.0, 1e-3);
    // Quiet: the measurement is the truth and the force its mean.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(v.reals[vr::measuredPosition + i], v.reals[vr::truePosition + i]);
        EXPECT_EQ(v.reals[vr::environmentalForce + i], v.reals[vr::meanForce + i]);
    }
}

// ---- the input switch ------------------------------------------------------------------

void setEstimate(VesselRecord* v, const double* position, const double* velocity) {
    for (int i = 0; i < 3; ++i) {
        v->reals[vr::estimatedPosition + i] = position[i];
        v->reals[vr::estimatedVelocity + i] = velocity[i];
    }
}

TEST(VesselSwitch, OffTheEstimateInputsAreNotRead) {
    VesselRecord a = defaults();
    VesselRecord b = defaults();
    const double garbage[3] = {1e9, fromBits(0x7ff8000000000000u), -3.0};
    setEstimate(&b, garbage, garbage);
    vesselInitialise(&a);
    vesselInitialise(&b);
    for (int k = 0; k < 300; ++k) {
        setEstimate(&b, garbage, garbage);
        vesselStep(&a);
        vesselStep(&b);
        for (int j = 0; j < vessel::realCount; ++j) {
            if (j < vessel::firstInput || j >= vessel::firstOutput) {
                ASSERT_EQ(bitsOf(a.reals[j]), bitsOf(b.reals[j])) << k << " " << j;
            }
        }
    }
}

TEST(VesselSwitch, OnItActsOnTheInputsWrittenBeforeTheStep) {
    // The twin on the switch is given, before each step, the truth of the
    // point that step reaches: then the two runs are the same bits, which
    // shows that the controller takes pose, velocity and heading from the
    // inputs, and takes them as they are when the step starts.
    for (std::int32_t seed : {1, 9}) {
        VesselRecord truth = defaults();
        truth.seed = seed;
        vesselInitialise(&truth);
        std::vector<VesselRecord> points(1, truth);
        for (int k = 0; k < 600; ++k) {
            vesselStep(&truth);
            points.push_back(truth);
        }
        VesselRecord on = defaults();
        on.seed = seed;
        on.controlOnEstimate = true;
        setEstimate(&on, points[0].reals + vr::truePosition, points[0].reals + vr::trueVelocity);
        vesselInitialise(&on);
        for (int k = 0; k <= 600; ++k) {
            for (int j = vessel::firstOutput; j < vessel::realCount; ++j) {
                ASSERT_EQ(bitsOf(on.reals[j]), bitsOf(points[static_cast<std::size_t>(k)].reals[j])) << k << " " << j;
            }
            if (k < 600) {
                const VesselRecord& next = points[static_cast<std::size_t>(k) + 1];
                setEstimate(&on, next.reals + vr::truePosition, next.reals + vr::trueVelocity);
                vesselStep(&on);
            }
        }
    }
}

TEST(VesselSwitch, OnABiasedEstimateMovesTheShipTheOtherWay) {
    // An estimate 1 m north and 0.01 rad to port of the truth: the integral
    // holds the estimate on the reference, so the truth settles 1 m south
    // and 0.01 rad to starboard of it. Switched off again, it returns.
    VesselRecord v = defaults(true);
    v.reals[vr::moveStart] = 1e9;
    v.reals[vr::moveEnd] = 1e9;
    v.reals[vr::turnStart] = 1e9;
    v.reals[vr::turnEnd] = 1e9;
    v.controlOnEstimate = true;
    vesselInitialise(&v);
    for (int k = 0; k < 12000; ++k) {
        double position[3];
        for (int i = 0; i < 3; ++i) {
            position[i] = v.reals[vr::truePosition + i];
        }
        position[0] += 1.0;
        position[2] += 0.01;
        setEstimate(&v, position, v.reals + vr::trueVelocity);
        vesselStep(&v);
    }
    EXPECT_NEAR(v.reals[vr::truePosition], -1.0, 1e-3);
    EXPECT_NEAR(v.reals[vr::truePosition + 1], 0.0, 1e-3);
    EXPECT_NEAR(v.reals[vr::truePosition + 2], -0.01, 1e-5);
    v.controlOnEstimate = false;
    for (int k = 0; k < 12000; ++k) {
        vesselStep(&v);
    }
    EXPECT_NEAR(v.reals[vr::truePosition], 0.0, 1e-3);
    EXPECT_NEAR(v.reals[vr::truePosition + 2], 0.0, 1e-5);
}

}  // namespace
