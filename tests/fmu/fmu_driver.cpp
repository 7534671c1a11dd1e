// Runs the Quaystone library on an input table and prints the outputs as bit
// patterns, so a test can compare another master's results bit for bit.
//
//   fmu_driver LIBRARY GUID TABLE
//
// TABLE holds one record per line, every number a 16-digit hexadecimal bit
// pattern of a double:
//   init T0 STOP u1 .. u6      inputs written before initialisation; STOP is
//                              the stop time, or "-" for none
//   step T H u1 .. u6          inputs written, then doStep(T, H)
// u1..u6 are controlForce[1..3] and measuredPosition[1..3]. After the
// initialisation and after every step one line goes to standard output:
//   T y1 .. y6                 velocityOutput[1..3], positionOutput[1..3]
// (for a step, T is the step's communication point). A call that does not
// return fmiOK prints "status FUNCTION CODE" and ends the run with exit code 2.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "model_table.h"
#include "tests/master/test_master.h"
#include "tests/support/bits.h"

namespace {

constexpr int inputCount = 6;
constexpr int outputCount = 6;

const fmiValueReference inputRefs[inputCount] = {
    model::vr::controlForce, model::vr::controlForce + 1, model::vr::controlForce + 2,
    model::vr::measuredPosition, model::vr::measuredPosition + 1, model::vr::measuredPosition + 2};
const fmiValueReference outputRefs[outputCount] = {
    model::vr::velocityOutput, model::vr::velocityOutput + 1, model::vr::velocityOutput + 2,
    model::vr::positionOutput, model::vr::positionOutput + 1, model::vr::positionOutput + 2};

bool parseBits(const std::string& text, double* value) {
    std::uint64_t bits = 0;
    if (!parseHex16(text, &bits)) {
        return false;
    }
    *value = fromBits(bits);
    return true;
}

std::string bitsText(double value) {
    return hex16(bitsOf(value));
}

bool parseInputs(std::istringstream& fields, double inputs[inputCount]) {
    for (int i = 0; i < inputCount; ++i) {
        std::string field;
        if (!(fields >> field) || !parseBits(field, &inputs[i])) {
            return false;
        }
    }
    std::string extra;
    return !(fields >> extra);
}

bool checked(const char* function, fmiStatus status) {
    if (status != fmiOK) {
        std::printf("status %s %d\n", function, static_cast<int>(status));
    }
    return status == fmiOK;
}

bool printOutputs(const testmaster::SlaveFunctions& f, fmiComponent c, double time) {
    double outputs[outputCount];
    if (!checked("getReal", f.getReal(c, outputRefs, outputCount, outputs))) {
        return false;
    }
    std::string line = bitsText(time);
    for (double y : outputs) {
        line += ' ' + bitsText(y);
    }
    std::printf("%s\n", line.c_str());
    return true;
}

bool initialize(const testmaster::SlaveFunctions& f, fmiComponent c, std::istringstream& fields) {
    std::string startText;
    std::string stopText;
    double start = 0.0;
    double stop = 0.0;
    double inputs[inputCount];
    if (!(fields >> startText >> stopText) || !parseBits(startText, &start) ||
        (stopText != "-" && !parseBits(stopText, &stop)) || !parseInputs(fields, inputs)) {
        std::fprintf(stderr, "fmu_driver: bad init record\n");
        return false;
    }
    const fmiBoolean stopDefined = stopText == "-" ? fmiFalse : fmiTrue;
    return checked("setReal", f.setReal(c, inputRefs, inputCount, inputs)) &&
           checked("initializeSlave", f.initializeSlave(c, start, stopDefined, stop)) &&
           printOutputs(f, c, start);
}

bool step(const testmaster::SlaveFunctions& f, fmiComponent c, std::istringstream& fields) {
    std::string timeText;
    std::string sizeText;
    double time = 0.0;
    double size = 0.0;
    double inputs[inputCount];
    if (!(fields >> timeText >> sizeText) || !parseBits(timeText, &time) ||
        !parseBits(sizeText, &size) || !parseInputs(fields, inputs)) {
        std::fprintf(stderr, "fmu_driver: bad step record\n");
        return false;
    }
    return checked("setReal", f.setReal(c, inputRefs, inputCount, inputs)) &&
           checked("doStep", f.doStep(c, time, size, fmiTrue)) && printOutputs(f, c, time);
}

bool runTable(const testmaster::SlaveFunctions& f, fmiComponent c, std::istream& table) {
    std::string line;
    bool initialized = false;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string kind;
        if (!(fields >> kind)) {
            continue;
        }
        bool ok = false;
        if (kind == "init" && !initialized) {
            ok = initialize(f, c, fields);
            initialized = true;
        } else if (kind == "step" && initialized) {
            ok = step(f, c, fields);
        } else {
            std::fprintf(stderr, "fmu_driver: unexpected record '%s'\n", kind.c_str());
        }
        if (!ok) {
            return false;
        }
    }
    return initialized && checked("terminateSlave", f.terminateSlave(c));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: fmu_driver LIBRARY GUID TABLE\n");
        return 1;
    }
    std::ifstream table(argv[3]);
    if (!table) {
        std::fprintf(stderr, "fmu_driver: cannot read %s\n", argv[3]);
        return 1;
    }
    testmaster::SlaveLibrary library;
    if (!library.load(argv[1])) {
        std::fprintf(stderr, "fmu_driver: %s\n", library.error().c_str());
        return 1;
    }
    const testmaster::SlaveFunctions& f = library.functions();
    fmiComponent c = f.instantiateSlave("driver", argv[2], "", "application/x-fmu-sharedlibrary",
                                        0.0, fmiFalse, fmiFalse, testmaster::recordingCallbacks(),
                                        fmiFalse);
    if (c == nullptr) {
        for (const testmaster::LogRecord& r : testmaster::logRecords()) {
            std::fprintf(stderr, "fmu_driver: %s\n", r.message.c_str());
        }
        return 1;
    }
    const bool ok = runTable(f, c, table);
    f.freeSlaveInstance(c);
    std::fflush(stdout);
    return ok ? 0 : 2;
}
