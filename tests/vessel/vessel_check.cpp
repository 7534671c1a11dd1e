// The vessel's bits against the committed digests (tests/vessel/digests.txt,
// written from the Python reference by make_digests.py): whole runs and the
// logarithm, the exponential, the normal numbers and the headings' sine and
// cosine on fixed argument sets. Plain C++17, so that the mingw-w64 and aarch64 builds run it too,
// under wine and qemu.
//
//     vessel_check DIGESTS
//
// Each line of the file is a comment (#), or
//     function log|exp|normal|sincos COUNT DIGEST
//     run NAME SEED FEEDBACK STEPS DIGEST [VR=BITS ...]
// with DIGEST the FNV-1a hash of the little-endian bytes of the results (for
// a run, all 64 reals after initialisation and after every step) and BITS
// the 16 hexadecimal digits of a parameter's value.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "tests/support/bits.h"
#include "tests/vessel/digest_lines.h"
#include "vessel/basic_math.h"
#include "vessel/random.h"
#include "vessel/vessel.h"
#include "vessel/vessel_trig.h"

namespace {

using digests::hashWord;

double fraction53(std::uint64_t w) {
    return static_cast<double>(w >> 11) * 0x1p-53;
}

// The argument sets of make_digests.py, from the generator seeded with 2026.
std::uint64_t functionDigest(const std::string& name, long count) {
    VesselRandom random;
    randomSeed(&random, 2026);
    std::uint64_t digest = digests::offset;
    for (long j = 0; j < count; ++j) {
        double result;
        if (name == "normal") {
            result = randomNormal(&random);
        } else if (name == "sincos") {
            // Headings within 2 pi, and arguments up to 2^20, beyond the
            // polynomial's range; the sine hashed first.
            const double f = fraction53(randomNext(&random));
            double sine;
            vesselSinCos(j % 2 == 0 ? f * 12.0 - 6.0 : f * 0x1p21 - 0x1p20, &sine, &result);
            digest = hashWord(digest, bitsOf(sine));
        } else {
            const std::uint64_t w = randomNext(&random);
            if (name == "log") {
                const double x = j % 2 == 0 ? fraction53(w) + 0x1p-53
                                            : fromBits(w & 0x7fffffffffffffffu);
                result = basicLog(x);
            } else {
                const double f = fraction53(w);
                result = basicExp(j % 2 == 0 ? f * 1462.0 - 750.0 : f * 2.0 - 1.0);
            }
        }
        digest = hashWord(digest, bitsOf(result));
    }
    return digest;
}

// A run's digest; false when the vessel refuses it.
bool runDigest(const digests::Run& run, std::uint64_t* digest) {
    VesselRecord vessel;
    vesselSetDefaults(&vessel);
    vessel.seed = run.seed;
    vessel.controlOnEstimate = run.feedback;
    for (const auto& [vr, value] : run.parameters) {
        if (vr < 0 || vr >= vessel::parameterCount) {
            return false;
        }
        vessel.reals[vr] = value;
    }
    if (vesselInitialise(&vessel).status != VesselStatus::ok) {
        return false;
    }
    std::uint64_t d = digests::hashReals(digests::offset, vessel.reals, vessel::realCount);
    for (long k = 0; k < run.steps; ++k) {
        if (run.feedback) {
            for (int i = 0; i < 3; ++i) {
                vessel.reals[vessel::vr::estimatedPosition + i] = vessel.reals[vessel::vr::measuredPosition + i];
                vessel.reals[vessel::vr::estimatedVelocity + i] = vessel.reals[vessel::vr::trueVelocity + i];
            }
        }
        vesselStep(&vessel);
        d = digests::hashReals(d, vessel.reals, vessel::realCount);
    }
    *digest = d;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: vessel_check DIGESTS\n";
        return 2;
    }
    std::ifstream file(argv[1]);
    if (!file) {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 2;
    }
    int checked = 0;
    int failed = 0;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream in(line);
        std::string kind;
        std::string name;
        std::string expectedText;
        std::uint64_t expected = 0;
        std::uint64_t actual = 0;
        bool ran = false;
        in >> kind;
        if (kind == "function") {
            long count = 0;
            in >> name >> count >> expectedText;
            actual = functionDigest(name, count);
            ran = name == "log" || name == "exp" || name == "normal" || name == "sincos";
        } else if (kind == "run") {
            digests::Run run;
            ran = digests::parseRun(in, &run) && runDigest(run, &actual);
            name = run.name;
            expectedText = hex16(run.digest);
        }
        if (!ran || !parseHex16(expectedText, &expected)) {
            std::cerr << "bad line: " << line << "\n";
            return 2;
        }
        ++checked;
        if (actual != expected) {
            ++failed;
            std::cout << kind << " " << name << ": " << hex16(actual) << ", expected " << hex16(expected) << "\n";
        }
    }
    std::cout << checked - failed << " of " << checked << " digests as committed\n";
    return failed == 0 && checked > 0 ? 0 : 1;
}
