// The vessel FMU's library against the committed digests: every run of
// tests/vessel/digests.txt played through the exported FMI 2.0 functions, as
// a master plays it (parameters set by value reference, the seed as an
// Integer, the switch as a Boolean, the estimate fed back as inputs between
// steps of 0.1 s), all 64 reals read after initialisation and after every
// step. The same bits as the core's on every platform: the native library,
// and the Windows DLL under wine. Plain C++17 over the test master's loader.
//
//     vessel_fmu_check LIBRARY DIGESTS
#include <cstdint>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/master/fmi2_master.h"
#include "tests/vessel/digest_lines.h"
#include "vessel_table.h"

namespace {

std::vector<fmi2ValueReference> references(int first, int count) {
    std::vector<fmi2ValueReference> vrs;
    for (int k = 0; k < count; ++k) {
        vrs.push_back(static_cast<fmi2ValueReference>(first + k));
    }
    return vrs;
}

// A run's digest; false, with the reason printed, when a call fails.
bool runDigest(const testmaster::Fmi2Functions& f, const digests::Run& run, std::uint64_t* digest) {
    const fmi2CallbackFunctions callbacks = testmaster::fmi2RecordingCallbacks();
    fmi2Component c = f.instantiate("vessel", fmi2CoSimulation, vessel::guid, "", &callbacks,
                                    fmi2False, fmi2False);
    if (c == nullptr) {
        std::cout << run.name << ": no instance\n";
        return false;
    }
    const std::vector<fmi2ValueReference> all = references(0, vessel::realCount);
    const fmi2ValueReference seed = vessel::vr::seed;
    const fmi2ValueReference feedback = vessel::vr::controlOnEstimate;
    const fmi2Integer seedValue = run.seed;
    const fmi2Boolean feedbackValue = run.feedback ? fmi2True : fmi2False;
    bool ok = f.setupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0) == fmi2OK &&
              f.setInteger(c, &seed, 1, &seedValue) == fmi2OK &&
              f.setBoolean(c, &feedback, 1, &feedbackValue) == fmi2OK;
    for (const auto& [vr, value] : run.parameters) {
        const fmi2ValueReference r = static_cast<fmi2ValueReference>(vr);
        ok = ok && f.setReal(c, &r, 1, &value) == fmi2OK;
    }
    ok = ok && f.enterInitializationMode(c) == fmi2OK && f.exitInitializationMode(c) == fmi2OK;
    std::vector<double> reals(vessel::realCount);
    ok = ok && f.getReal(c, all.data(), all.size(), reals.data()) == fmi2OK;
    std::uint64_t d = digests::hashReals(digests::offset, reals.data(), vessel::realCount);
    // The estimate fed back: the measurement and the true velocity.
    std::vector<fmi2ValueReference> estimate = references(vessel::vr::estimatedPosition, 6);
    for (long k = 0; ok && k < run.steps; ++k) {
        if (run.feedback) {
            double fed[6];
            for (int i = 0; i < 3; ++i) {
                fed[i] = reals[vessel::vr::measuredPosition + i];
                fed[3 + i] = reals[vessel::vr::trueVelocity + i];
            }
            ok = f.setReal(c, estimate.data(), estimate.size(), fed) == fmi2OK;
        }
        ok = ok && f.doStep(c, static_cast<double>(k) * vessel::step, vessel::step, fmi2True) == fmi2OK &&
             f.getReal(c, all.data(), all.size(), reals.data()) == fmi2OK;
        d = digests::hashReals(d, reals.data(), vessel::realCount);
    }
    ok = ok && f.terminate(c) == fmi2OK;
    if (!ok) {
        for (const auto& record : testmaster::logRecords()) {
            std::cout << run.name << ": " << record.message << "\n";
        }
    }
    f.freeInstance(c);
    testmaster::resetRecords();
    *digest = d;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: vessel_fmu_check LIBRARY DIGESTS\n";
        return 2;
    }
    testmaster::Fmi2Library library;
    if (!library.load(argv[1])) {
        std::cerr << library.error() << "\n";
        return 2;
    }
    std::ifstream file(argv[2]);
    if (!file) {
        std::cerr << "cannot read " << argv[2] << "\n";
        return 2;
    }
    int checked = 0;
    int failed = 0;
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream in(line);
        std::string kind;
        if (!(in >> kind) || kind != "run") {
            continue;  // comments, and the functions of the core alone
        }
        digests::Run run;
        if (!digests::parseRun(in, &run)) {
            std::cerr << "bad line: " << line << "\n";
            return 2;
        }
        std::uint64_t actual = 0;
        ++checked;
        if (!runDigest(library.functions(), run, &actual) || actual != run.digest) {
            ++failed;
            std::cout << "run " << run.name << ": " << hex16(actual) << ", expected "
                      << hex16(run.digest) << "\n";
        }
    }
    std::cout << checked - failed << " of " << checked << " runs as committed\n";
    return failed == 0 && checked > 0 ? 0 : 1;
}
