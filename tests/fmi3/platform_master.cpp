// The FMI 3.0 platform master: loads the FMI 3.0 library of one platform with
// the platform's loader (dlopen on Linux, under qemu-user for aarch64;
// LoadLibrary on Windows, under wine), as an importer there does, and checks
// the identity, instantiation, the resource path, arrays, a serialised FMU
// state, the choice of the fast loop and the recorded observer scenarios with
// each loop.
//
//   quaystone_fmi3_platform_master <library> <scenario directory> [options]
//     --write-state FILE  write the serialised FMU state of the reference run
//     --check-state FILE  that state must be, byte for byte, the one this
//                         platform makes, and must continue as this one does
//
// Prints one line per case and ends with "N passed, N failed"; the exit code
// is non-zero when a case failed. Every recorded scenario must match the
// recording bit for bit on every platform: sine and cosine are the library's
// own, correctly rounded, so nothing depends on the platform's C library.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "model_table.h"
#include "tests/master/case_report.h"
#include "tests/master/fmi3_fixture_driver.h"
#include "tests/master/fmi3_master.h"
#include "tests/support/bits.h"

namespace {

using testmaster::Fmi3Functions;
using testmaster::quoted;

testmaster::CaseReport report;

#ifdef _WIN32
const char separator = '\\';
#else
const char separator = '/';
#endif

// ---- messages

std::vector<std::string> messages;

// The status is kept as its number, so an fmi3Error with category logStatusError starts with "3
// logStatusError". A null category or message becomes empty text, because a std::string must not
// be built from null.
void keepMessage(fmi3InstanceEnvironment, fmi3Status status, fmi3String category,
                 fmi3String message) {
    messages.push_back(std::to_string(status) + " " + (category != nullptr ? category : "") +
                       " " + (message != nullptr ? message : ""));
}

fmi3Instance instantiate(const Fmi3Functions& f, const char* name, const char* token,
                         const char* resources, bool loggingOn, bool eventModeUsed) {
    return f.instantiateCoSimulation(name, token, resources, false, loggingOn, eventModeUsed,
                                     false, nullptr, 0, nullptr, keepMessage, nullptr);
}

// ---- identity and instantiation

void identityCases(const Fmi3Functions& f) {
    const char* version = f.getVersion();
    report(version != nullptr && std::strcmp(version, "3.0") == 0, "fmi3GetVersion",
           quoted(version));
}

// Each case clears the shared message list, instantiates once and collects what differs from the
// expectation in one string; an empty string is a pass.
void instantiationCases(const Fmi3Functions& f, const std::string& resources) {
    const std::string token = model::instantiationToken;
    // The field instance says whether one is expected. The token is held as a std::string of its
    // own, and its c_str is passed on.
    struct Case {
        const char* name;
        const char* instanceName;
        std::string token;
        bool loggingOn;
        bool eventModeUsed;
        bool instance;
        std::string message;  // the one message expected, "" for none
    };
    // Keeps the right token as its prefix, so a comparison that stopped at the expected length
    // would accept it and fail the case.
    const std::string wrong = token + "0";
    const Case cases[] = {
        {"the instantiation token", "a", token, true, false, true, ""},
        {"a wrong token, logging on", "a", wrong, true, false, false,
         "3 logStatusError fmi3InstantiateCoSimulation: wrong instantiation token " + wrong +
             ", expected " + token},
        {"a wrong token, logging off", "a", wrong, false, false, false, ""},
        {"event mode requested", "a", token, true, true, false,
         "3 logStatusError fmi3InstantiateCoSimulation: event mode requested, but this FMU has "
         "no event mode (hasEventMode is false)"},
        {"an empty name", "", token, true, false, false,
         "3 logStatusError fmi3InstantiateCoSimulation: missing instance name"},
    };
    for (const Case& k : cases) {
        messages.clear();
        fmi3Instance i = instantiate(f, k.instanceName, k.token.c_str(), resources.c_str(),
                                     k.loggingOn, k.eventModeUsed);
        std::string problem;
        if ((i != nullptr) != k.instance) {
            problem = i != nullptr ? "an instance, expected none" : "no instance";
        }
        // The text must match exactly and be the only message. An empty expectation demands
        // silence, as for the wrong token with logging off.
        if (k.message.empty() ? !messages.empty()
                              : (messages.size() != 1 || messages[0] != k.message)) {
            problem += " " + std::to_string(messages.size()) + " messages" +
                       (messages.empty() ? "" : ", the first \"" + messages[0] + "\"");
        }
        if (i != nullptr) {
            f.freeInstance(i);
        }
        report(problem.empty(), "instantiate: " + std::string(k.name), problem);
    }
    // The right token is passed, so the refusal has to come from the interface type. No logger is
    // given to either call.
    messages.clear();
    const bool others = f.instantiateModelExchange("a", token.c_str(), nullptr, false, false,
                                                   nullptr, nullptr) == nullptr &&
                        f.instantiateScheduledExecution("a", token.c_str(), nullptr, false,
                                                        false, nullptr, nullptr, nullptr,
                                                        nullptr, nullptr) == nullptr;
    report(others && messages.empty(), "model exchange and scheduled execution refused");
}

// The native path with its trailing separator reaches the instance as it is
// and opens a file in the folder.
void resourcePathCase(const Fmi3Functions& f, const std::string& resources, const char* file) {
    fmi3Instance i = instantiate(f, "res", model::instantiationToken, resources.c_str(), false,
                                 false);
    if (i == nullptr) {
        report(false, "resource path", "no instance");
        return;
    }
    const char* kept = testmaster::fmi3SlaveRecord(i)->resourceLocation;
    // Copied before freeInstance, because kept points into the instance's record and the report
    // comes after it.
    const std::string shown = quoted(kept);
    const bool same = kept != nullptr && resources == kept;
    // Opened only when the path came back unchanged, so a null probe stands for either failure.
    // The file name is appended without a separator and relies on the one at the end of the path.
    std::FILE* probe = same ? std::fopen((std::string(kept) + file).c_str(), "rb") : nullptr;
    if (probe != nullptr) {
        std::fclose(probe);
    }
    f.freeInstance(i);
    report(same && probe != nullptr, "resource path kept and usable", shown);
}

// ---- a short run: arrays whole, the clock, a serialised FMU state

struct Run {
    // ok turns false at the first refused call and stays so, which makes later referenceSteps
    // calls do nothing. The instance may be set even then, and whoever holds the Run frees it.
    fmi3Instance instance = nullptr;
    bool ok = true;
};

const fmi3ValueReference controlForce = model::vr::controlForce;
const fmi3ValueReference measuredPosition = model::vr::measuredPosition;

// The reference run: heading 0 (exact sines and cosines), 1 s in 0.1 s steps.
void referenceSteps(const Fmi3Functions& f, Run& r, int from, int to) {
    for (int k = from; k < to && r.ok; ++k) {
        const double force[3] = {2.0e5 - 1.0e4 * k, 3.0e4, 0.0};
        const double position[3] = {0.05 * k, -0.02 * k, 0.0};
        bool event = false;
        bool stop = false;
        bool early = false;
        double last = 0.0;
        r.ok = f.setFloat64(r.instance, &controlForce, 1, force, 3) == fmi3OK &&
               f.setFloat64(r.instance, &measuredPosition, 1, position, 3) == fmi3OK &&
               f.doStep(r.instance, 0.1 * k, 0.1, true, &event, &stop, &early, &last) == fmi3OK &&
               !event && !stop && !early;
    }
}

Run referenceRun(const Fmi3Functions& f) {
    Run r;
    r.instance = testmaster::instantiatePlain(f, "reference");
    const fmi3ValueReference mass = model::vr::mass;
    const double heavier = 2.5e6;
    // The mass goes in before initialisation, so the initial equations see it. The stop time of 10
    // s leaves room for the first second here and for the second one in stateCases.
    r.ok = r.instance != nullptr && f.setFloat64(r.instance, &mass, 1, &heavier, 1) == fmi3OK &&
           f.enterInitializationMode(r.instance, false, 0.0, 0.0, true, 10.0) == fmi3OK &&
           f.exitInitializationMode(r.instance) == fmi3OK;
    referenceSteps(f, r, 0, 10);
    return r;
}

// Returns bit patterns, since comparing doubles would take 0.0 and -0.0 as equal and a NaN as
// different from itself. The result is empty when the read is refused.
std::vector<std::uint64_t> allBits(const Fmi3Functions& f, fmi3Instance i) {
    fmi3ValueReference vr[model::realCount];
    double values[model::realCount];
    const std::size_t n = testmaster::allVariables(vr);
    std::vector<std::uint64_t> bits;
    if (f.getFloat64(i, vr, n, values, model::realCount) == fmi3OK) {
        for (double v : values) {
            bits.push_back(bitsOf(v));
        }
    }
    return bits;
}

// Asks for the size first and then fills a buffer of exactly that many bytes. An empty result
// means that a call failed, which stateCases reports as a failed case.
std::vector<unsigned char> serialized(const Fmi3Functions& f, fmi3Instance i) {
    fmi3FMUState state = nullptr;
    std::size_t size = 0;
    std::vector<unsigned char> bytes;
    if (f.getFMUState(i, &state) == fmi3OK &&
        f.serializedFMUStateSize(i, state, &size) == fmi3OK) {
        bytes.resize(size);
        if (f.serializeFMUState(i, state, bytes.data(), size) != fmi3OK) {
            bytes.clear();
        }
    }
    f.freeFMUState(i, &state);
    return bytes;
}

void arrayCase(const Fmi3Functions& f, Run& r) {
    const fmi3ValueReference waveSystem = model::vr::waveSystem;
    double matrix[36];
    const bool whole = f.getFloat64(r.instance, &waveSystem, 1, matrix, 36) == fmi3OK;
    // Row 4, column 1 is -w0^2 of the north wave (0.4 rad/s by default).
    const bool placed = whole && matrix[18] == -(0.4 * 0.4) && matrix[3] == 1.0;
    // A reference inside the matrix names no variable of its own in FMI 3.0 and must be refused,
    // as must a buffer one value short of the 36.
    const fmi3ValueReference element = waveSystem + 1;
    const bool refused = f.getFloat64(r.instance, &element, 1, matrix, 1) == fmi3Error &&
                         f.getFloat64(r.instance, &waveSystem, 1, matrix, 35) == fmi3Error;
    const fmi3ValueReference time = model::realCount;
    double clock = -1.0;
    // The clock must equal the record's time to the bit. After ten steps of 0.1 s it is near 1,
    // and the bound of 0.99 allows for rounding in the sum.
    const bool timed = f.getFloat64(r.instance, &time, 1, &clock, 1) == fmi3OK &&
                       bitsOf(clock) == bitsOf(testmaster::fmi3SlaveRecord(r.instance)->time) &&
                       clock > 0.99;
    report(r.ok && placed && refused && timed, "waveSystem read as a 6 x 6 array, time as 306",
           "row 4, column 1 " + std::to_string(matrix[18]) + ", time " + std::to_string(clock));
}

// The state is serialised at 1 s, before the continuation moves the reference instance on to 2 s.
// An empty write or check means that the option was not given.
void stateCases(const Fmi3Functions& f, const std::string& write, const std::string& check) {
    Run r = referenceRun(f);
    if (!r.ok) {
        report(false, "reference run", "a call was refused");
        if (r.instance != nullptr) {
            f.freeInstance(r.instance);
        }
        return;
    }
    arrayCase(f, r);
    const std::vector<unsigned char> mine = serialized(f, r.instance);
    report(!mine.empty(), "FMU state serialised", std::to_string(mine.size()) + " bytes");
    if (!write.empty()) {
        // Binary mode keeps Windows from translating bytes that look like line ends, here and in
        // the read below.
        std::ofstream out(write, std::ios::binary);
        out.write(reinterpret_cast<const char*>(mine.data()),
                  static_cast<std::streamsize>(mine.size()));
        report(static_cast<bool>(out), "FMU state written", write);
    }
    if (!check.empty()) {
        std::ifstream in(check, std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration. A file that
        // cannot be opened reads as empty and so differs from any serialised state.
        const std::vector<unsigned char> theirs((std::istreambuf_iterator<char>(in)),
                                                std::istreambuf_iterator<char>());
        report(theirs == mine, "FMU state the same bytes as the reference platform's", check);
        // Restored into a fresh instance, it goes on as this one does.
        Run restored;
        restored.instance = testmaster::instantiatePlain(f, "restored");
        fmi3FMUState state = nullptr;
        // Uses the bytes from the file, not this platform's own, so the state really crosses from
        // one platform to the other.
        restored.ok = restored.instance != nullptr &&
                      f.deserializeFMUState(restored.instance, theirs.data(), theirs.size(),
                                            &state) == fmi3OK &&
                      f.setFMUState(restored.instance, state) == fmi3OK;
        if (restored.instance != nullptr) {
            f.freeFMUState(restored.instance, &state);
        }
        // Both instances take the same ten steps from 1 s to 2 s. If the restore failed, the first
        // call does nothing.
        referenceSteps(f, restored, 10, 20);
        referenceSteps(f, r, 10, 20);
        // ok is tested first, so allBits is not reached with a null instance.
        report(restored.ok && allBits(f, restored.instance) == allBits(f, r.instance),
               "the reference platform's FMU state continues bit for bit as here");
        if (restored.instance != nullptr) {
            f.freeInstance(restored.instance);
        }
    }
    f.freeInstance(r.instance);
}

// ---- the fast loop each instance chooses, and the recorded scenarios with
// it and with the baseline loop

// The detection runs in the library of every platform: an instance runs the
// wide loop exactly where the CPU (and the system) run AVX2, which no
// aarch64 CPU does.
void loopChoiceCase(const Fmi3Functions& f) {
    fmi3Instance i = testmaster::instantiatePlain(f, "loop");
    if (i == nullptr) {
        report(false, "the loop the CPU runs is chosen", "no instance");
        return;
    }
    const bool wide = testmaster::fmi3SlaveRecord(i)->fast.wideLoop;
    f.freeInstance(i);
#if defined(__x86_64__) || defined(__i386__)
    const bool avx2 = __builtin_cpu_supports("avx2");
#else
    const bool avx2 = false;
#endif
    report(wide == avx2, "the loop the CPU runs is chosen",
           std::string(wide ? "the wide loop" : "the baseline loop") + ", the CPU " +
               (avx2 ? "with" : "without") + " AVX2");
}

fmi3Instance instantiateBaseline(const Fmi3Functions& f, const char* name) {
    fmi3Instance i = testmaster::instantiatePlain(f, name);
    if (i != nullptr) {
        testmaster::fmi3SlaveRecord(i)->fast.wideLoop = false;
    }
    return i;
}

void scenarioCases(const Fmi3Functions& f, const std::string& directory) {
    for (const bool baseline : {false, true}) {
        for (const char* name : {"zero_heading.txt", "moving.txt", "far_heading.txt"}) {
            testmaster::Fmi3FixtureDriver driver(
                f, baseline ? instantiateBaseline : testmaster::instantiatePlain);
            const FixtureResult r = runFixtureWith(driver, directory + "/" + name);
            report(r.passed,
                   std::string(name) + " bit-equal to the recording" +
                       (baseline ? ", the baseline loop" : ", the loop chosen"),
                   r.passed ? std::to_string(r.snapshots) + " snapshots of 306 reals"
                   : r.valueReference >= 0 ? testmaster::fixtureDifference(r, "x86_64 Linux")
                                           : r.message);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s <library> <scenario directory> [--write-state FILE] "
                     "[--check-state FILE]\n",
                     argv[0]);
        return 2;
    }
    std::string write;
    std::string check;
    for (int k = 3; k < argc; ++k) {
        const std::string option = argv[k];
        if (option == "--write-state" && k + 1 < argc) {
            write = argv[++k];
        } else if (option == "--check-state" && k + 1 < argc) {
            check = argv[++k];
        } else {
            std::fprintf(stderr, "unknown option %s\n", argv[k]);
            return 2;
        }
    }
    testmaster::Fmi3Library library;
    const bool loaded = library.load(argv[1]);
    report(loaded, "loaded with all 75 FMI 3.0 functions", loaded ? argv[1] : library.error());
    if (loaded) {
        const Fmi3Functions& f = library.functions();
        const std::string resources = std::string(argv[2]) + separator;
        identityCases(f);
        instantiationCases(f, resources);
        resourcePathCase(f, resources, "zero_heading.txt");
        stateCases(f, write, check);
        loopChoiceCase(f);
        scenarioCases(f, argv[2]);
    }
    return report.finish();
}
