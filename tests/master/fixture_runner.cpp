/*
 * Reads a recording line by line and replays it through a FixtureDriver, stopping at the first
 * record that is malformed, refused or differs. runFixture wraps the FMI 1.0 entry points in a
 * driver; runFixtureWith opens the file and lets a Player split the lines into tokens, check them
 * and call the driver. The Player fills the caller's FixtureResult as it goes: scenario and step
 * reached and, after a failure, the line and message. A scenario must be started before its other
 * records and ended before the next one begins.
 */
#include "tests/master/fixture_runner.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/support/bits.h"

namespace {

// Must equal the 306 in FixtureDriver::reals, since drivers fill a buffer of that length.
constexpr int realCount = 306;

void ignoreLog(fmiComponent, fmiString, fmiStatus, fmiString, fmiString, ...) {}
// Uses calloc because an FMI slave may rely on zeroed memory; release has to stay its counterpart.
void* allocateZeroed(std::size_t count, std::size_t size) { return std::calloc(count, size); }
void release(void* p) { std::free(p); }

std::vector<std::string> tokens(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string t;
    while (in >> t) {
        out.push_back(t);
    }
    return out;
}

bool parseReal(const std::string& text, double* x) {
    std::uint64_t bits;
    if (!parseHex16(text, &bits)) {
        return false;
    }
    *x = fromBits(bits);
    return true;
}

bool parseInt(const std::string& text, long* n) {
    // Nine digits keep v at 999999999 or less, which fits the 32-bit long of Windows. A sign is
    // not a digit, so results are never negative.
    if (text.empty() || text.size() > 9) {
        return false;
    }
    long v = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') {
            return false;
        }
        v = v * 10 + (ch - '0');
    }
    *n = v;
    return true;
}

// The records played on an FMI 1.0 slave through its entry points.
class Fmi1Driver : public FixtureDriver {
public:
    // Borrows api, guid and location, which must outlive the driver.
    Fmi1Driver(const FixtureSlaveApi& api, const char* guid, const char* location)
        : api_(api), guid_(guid), location_(location) {}
    ~Fmi1Driver() override { end(); }
    Fmi1Driver(const Fmi1Driver&) = delete;
    Fmi1Driver& operator=(const Fmi1Driver&) = delete;

    bool start(const std::string& scenario) override {
        // No callback is given for a step that finishes later, so the status doStep returns is
        // taken as final.
        fmiCallbackFunctions callbacks{ignoreLog, allocateZeroed, release, nullptr};
        slave_ = api_.instantiateSlave(scenario.c_str(), guid_, location_,
                                       "application/x-fmu-sharedlibrary", 0.0, fmiFalse, fmiFalse,
                                       callbacks, fmiFalse);
        return slave_ != nullptr;
    }
    bool set(std::uint32_t vr, double value) override {
        return api_.setReal(slave_, &vr, 1, &value) == fmiOK;
    }
    int initialize(double tStart, bool stopTimeDefined, double tStop) override {
        return api_.initializeSlave(slave_, tStart, stopTimeDefined ? fmiTrue : fmiFalse, tStop);
    }
    int reset() override { return api_.resetSlave(slave_); }
    int step(double t, double h) override { return api_.doStep(slave_, t, h, fmiTrue); }
    bool reals(double values[realCount]) override {
        fmiValueReference refs[realCount];
        for (int k = 0; k < realCount; ++k) {
            refs[k] = static_cast<fmiValueReference>(k);
        }
        return api_.getReal(slave_, refs, realCount, values) == fmiOK;
    }
    void end() override {
        // Clearing the pointer makes a second call, such as the destructor's after an end record,
        // do nothing.
        if (slave_ != nullptr) {
            api_.freeSlaveInstance(slave_);
            slave_ = nullptr;
        }
    }

private:
    const FixtureSlaveApi& api_;
    const char* guid_;
    const char* location_;
    fmiComponent slave_ = nullptr;
};

// Checks the order and form of the records. lineNumber_ is not rewound, so each file needs a new
// Player.
class Player {
public:
    explicit Player(FixtureDriver& driver) : driver_(driver) {}
    // Ends a scenario that a failure cut short, so the driver must outlive the Player.
    ~Player() { endScenario(); }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    bool play(std::istream& in, FixtureResult* result) {
        result_ = result;
        std::string line;
        while (std::getline(in, line)) {
            // Counted before any line is skipped, so blank and comment lines keep the number equal
            // to the file's own.
            ++lineNumber_;
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (line.empty() || line[0] == '#') {
                continue;
            }
            if (!record(tokens(line))) {
                return false;
            }
        }
        if (running_) {
            return fail("file ends inside scenario " + result_->scenario);
        }
        // Without this check a file that compares nothing would pass.
        if (result_->snapshots == 0) {
            return fail("no reals record in the file");
        }
        return true;
    }

private:
    // The token count is part of each match: inside a scenario, a step record with two tokens
    // falls through to the malformed failure instead of being read past its end.
    bool record(const std::vector<std::string>& t) {
        const std::string& kind = t[0];
        if (kind == "scenario" && t.size() == 2) {
            return startScenario(t[1]);
        }
        if (!running_) {
            return fail("record '" + kind + "' outside a scenario");
        }
        if (kind == "set" && t.size() == 3) {
            return set(t);
        }
        if (kind == "initialize" && t.size() == 5) {
            return initialize(t);
        }
        if (kind == "reset" && t.size() == 2) {
            // A reset leaves the step count alone; only a new scenario sets it back to 0.
            return expectStatus(driver_.reset(), t[1], "reset");
        }
        if (kind == "step" && t.size() == 4) {
            return step(t);
        }
        if (kind == "reals" && t.size() == realCount + 1) {
            return compareReals(t);
        }
        if (kind == "end" && t.size() == 1) {
            endScenario();
            return true;
        }
        return fail("malformed record '" + kind + "'");
    }

    bool startScenario(const std::string& name) {
        if (running_) {
            return fail("scenario " + name + " starts before the end of " + result_->scenario);
        }
        result_->scenario = name;
        result_->step = 0;
        running_ = driver_.start(name);
        // fail returns false, so this notes the refusal and passes it on in one expression.
        return running_ || fail("instantiation refused");
    }

    bool set(const std::vector<std::string>& t) {
        long vr;
        double value;
        // Only an upper bound is needed because parseInt yields no negatives; 305 is the last
        // reference accepted.
        if (!parseInt(t[1], &vr) || vr >= realCount || !parseReal(t[2], &value)) {
            return fail("malformed set record");
        }
        return driver_.set(static_cast<std::uint32_t>(vr), value) || fail("set refused");
    }

    bool initialize(const std::vector<std::string>& t) {
        double tStart;
        double tStop;
        long defined;
        // tStop must be well formed even when the flag is 0 and the stop time goes unused.
        if (!parseReal(t[1], &tStart) || !parseInt(t[2], &defined) || defined > 1 ||
            !parseReal(t[3], &tStop)) {
            return fail("malformed initialize record");
        }
        return expectStatus(driver_.initialize(tStart, defined == 1, tStop), t[4], "initialize");
    }

    bool step(const std::vector<std::string>& t) {
        double time;
        double h;
        if (!parseReal(t[1], &time) || !parseReal(t[2], &h)) {
            return fail("malformed step record");
        }
        if (!expectStatus(driver_.step(time, h), t[3], "step")) {
            return false;
        }
        // Counted only once the status matches, so a mismatch in the fourth step reports step 3.
        ++result_->step;
        return true;
    }

    bool expectStatus(int status, const std::string& expected, const char* call) {
        long want;
        if (!parseInt(expected, &want)) {
            return fail(std::string("malformed status of ") + call);
        }
        // The recorded status need not be OK: a recorded 3 is met only by a 3, and play then goes
        // on.
        if (static_cast<long>(status) != want) {
            return fail(std::string(call) + " returned " + std::to_string(status) + ", recorded " +
                        expected);
        }
        return true;
    }

    bool compareReals(const std::vector<std::string>& t) {
        double values[realCount];
        if (!driver_.reals(values)) {
            return fail("get of the reals refused");
        }
        ++result_->snapshots;
        for (int k = 0; k < realCount; ++k) {
            std::uint64_t expected;
            // Token 0 is the record's kind, so value reference 0 is in t[1] and 305 in t[306].
            if (!parseHex16(t[static_cast<std::size_t>(k) + 1], &expected)) {
                return fail("malformed reals record");
            }
            const std::uint64_t actual = bitsOf(values[k]);
            // Compares bits, not doubles: 0.0 and -0.0 differ here, while a NaN matches a NaN with
            // the same bits.
            if (actual != expected) {
                result_->valueReference = k;
                result_->expected = expected;
                result_->actual = actual;
                return fail("value reference " + std::to_string(k) + " is " + hex16(actual) +
                            ", recorded " + hex16(expected));
            }
        }
        return true;
    }

    // Returns false so that callers can return its result directly, which ends play at the first
    // failure.
    bool fail(const std::string& what) {
        result_->line = lineNumber_;
        result_->message = result_->scenario + ", line " + std::to_string(lineNumber_) +
                           ", after step " + std::to_string(result_->step) + ": " + what;
        return false;
    }

    void endScenario() {
        if (running_) {
            driver_.end();
            running_ = false;
        }
    }

    FixtureDriver& driver_;
    bool running_ = false;
    FixtureResult* result_ = nullptr;
    int lineNumber_ = 0;
};

}  // namespace

FixtureResult runFixtureWith(FixtureDriver& driver, const std::string& path) {
    FixtureResult result;
    std::ifstream in(path, std::ios::binary);
    // Here line stays 0 and passed stays false.
    if (!in) {
        result.message = "cannot open " + path;
        return result;
    }
    Player player(driver);
    result.passed = player.play(in, &result);
    return result;
}

FixtureResult runFixture(const FixtureSlaveApi& api, const std::string& path, const char* guid,
                         const char* fmuLocation) {
    Fmi1Driver driver(api, guid, fmuLocation);
    return runFixtureWith(driver, path);
}
