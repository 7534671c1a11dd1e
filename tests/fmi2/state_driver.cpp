// Saves an FMU state of the FMI 2.0 library to a file, or restores one from
// it, and runs on to the end of a fixed scenario, printing the 306 reals at
// the end as bit patterns. Plain C++, built for Linux and for Windows, so a
// test can hand a state from one platform to the other.
//
//   state_driver LIBRARY save FILE    steps 0..19, saves, steps 20..39
//   state_driver LIBRARY load FILE    restores, steps 20..39
//
// The measured heading stays 0, where both platforms' sine and cosine agree
// bit for bit, so the two runs must too.
#include <cstdio>
#include <vector>

#include "model_table.h"
#include "tests/master/fmi2_master.h"
#include "tests/support/bits.h"

namespace {

constexpr int saveAt = 20;
constexpr int stepCount = 40;

void stepOnce(const testmaster::Fmi2Functions& f, fmi2Component c, int k) {
    const fmi2ValueReference vr[6] = {267, 268, 269, 270, 271, 272};
    const double x[6] = {1.0e5 + 3.0e3 * k, -2.0e4 + 100.0 * k, 0.0, 5.0 + 0.05 * k, -2.0, 0.0};
    f.setReal(c, vr, 6, x);
    if (f.doStep(c, 0.1 * k, 0.1, fmi2True) != fmi2OK) {
        std::printf("step %d failed\n", k);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: state_driver LIBRARY save|load FILE\n");
        return 1;
    }
    testmaster::Fmi2Library lib;
    if (!lib.load(argv[1])) {
        std::fprintf(stderr, "state_driver: %s\n", lib.error().c_str());
        return 1;
    }
    const testmaster::Fmi2Functions& f = lib.functions();
    const fmi2CallbackFunctions cb = testmaster::fmi2RecordingCallbacks();
    fmi2Component c = f.instantiate("driver", fmi2CoSimulation, testmaster::fmi2Guid(), "", &cb,
                                    fmi2False, fmi2False);
    if (c == nullptr) return 1;
    const bool save = std::string(argv[2]) == "save";
    if (save) {
        f.setupExperiment(c, fmi2False, 0.0, 0.0, fmi2True, 10.0);
        f.enterInitializationMode(c);
        f.exitInitializationMode(c);
        for (int k = 0; k < saveAt; ++k) stepOnce(f, c, k);
        fmi2FMUstate s = nullptr;
        std::size_t n = 0;
        f.getFMUstate(c, &s);
        f.serializedFMUstateSize(c, s, &n);
        std::vector<fmi2Byte> bytes(n);
        f.serializeFMUstate(c, s, bytes.data(), n);
        std::FILE* out = std::fopen(argv[3], "wb");
        if (out == nullptr || std::fwrite(bytes.data(), 1, n, out) != n) return 1;
        std::fclose(out);
        f.freeFMUstate(c, &s);
    } else {
        std::FILE* in = std::fopen(argv[3], "rb");
        if (in == nullptr) return 1;
        std::vector<fmi2Byte> bytes;
        int ch;
        while ((ch = std::fgetc(in)) != EOF) bytes.push_back(static_cast<fmi2Byte>(ch));
        std::fclose(in);
        fmi2FMUstate s = nullptr;
        if (f.deSerializeFMUstate(c, bytes.data(), bytes.size(), &s) != fmi2OK ||
            f.setFMUstate(c, s) != fmi2OK) {
            for (const auto& r : testmaster::logRecords()) std::printf("%s\n", r.message.c_str());
            return 2;
        }
        f.freeFMUstate(c, &s);
    }
    for (int k = saveAt; k < stepCount; ++k) stepOnce(f, c, k);
    std::vector<fmi2ValueReference> vr(model::realCount);
    std::vector<double> x(model::realCount);
    for (int k = 0; k < model::realCount; ++k) vr[k] = static_cast<fmi2ValueReference>(k);
    f.getReal(c, vr.data(), vr.size(), x.data());
    for (double v : x) std::printf("%s\n", hex16(bitsOf(v)).c_str());
    f.terminate(c);
    f.freeInstance(c);
    return 0;
}
