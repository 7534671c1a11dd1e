/*
 * Replays a recorded text file against a slave through a table of function pointers and reports
 * the first point where the slave departs from the recording. runFixture opens the file and hands
 * the stream to a Player, which reads one record per line and picks a handler by the first token.
 * A scenario record creates the instance, the records after it drive or check that instance, and
 * an end record frees it. Handlers return true to go on; false, which comes from fail, ends the
 * replay, with position and message left in the shared FixtureResult. Real values are read as
 * 64-bit patterns, so a match means equal bits.
 */
#include "tests/observer/fixture_runner.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/support/bits.h"

namespace {

// A reals record therefore has 307 tokens: the kind, then one for each value reference from 0 to
// 305.
constexpr int realCount = 306;

// The instance's log messages are dropped; a refusal is seen through the returned status alone.
void ignoreLog(fmiComponent, fmiString, fmiStatus, fmiString, fmiString, ...) {}
void* allocateZeroed(std::size_t count, std::size_t size) { return std::calloc(count, size); }
void release(void* p) { std::free(p); }

// Splits at white space; a run of blanks separates two tokens and yields no empty one.
std::vector<std::string> tokens(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string t;
    while (in >> t) {
        out.push_back(t);
    }
    return out;
}

// On malformed text *x keeps its old value, so callers must test the result before using it.
bool parseReal(const std::string& text, double* x) {
    std::uint64_t bits;
    if (!parseHex16(text, &bits)) {
        return false;
    }
    *x = fromBits(bits);
    return true;
}

// Takes unsigned decimal digits only, so a sign, a blank or an empty text fails. Nine digits at
// most keep the value at or below 999999999, which fits even a 32-bit long.
bool parseInt(const std::string& text, long* n) {
    if (text.empty() || text.size() > 9) {
        return false;
    }
    long v = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') {
            return false;
        }
        // "42" gives 4 after the first digit, then 4 * 10 + 2 = 42.
        v = v * 10 + (ch - '0');
    }
    *n = v;
    return true;
}

// Holds at most one instance: slave_ is null between scenarios and set inside one, and the
// handlers rely on that. The function table and both strings are kept by reference or pointer, so
// they must outlive the player.
class Player {
public:
    Player(const FixtureSlaveApi& api, const char* guid, const char* location)
        : api_(api), guid_(guid), location_(location) {}
    // Frees the instance when a failed record ends the replay in the middle of a scenario.
    ~Player() { freeSlave(); }
    // A copy would hold the same instance and free it a second time.
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    bool play(std::istream& in, FixtureResult* result) {
        result_ = result;
        std::string line;
        while (std::getline(in, line)) {
            // Blank and comment lines count too, so a reported number is the line's place in the
            // file.
            ++lineNumber_;
            // getline leaves the '\r' of a CRLF line end in place; dropping it first lets a blank
            // CRLF line count as empty.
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
        if (slave_ != nullptr) {
            return fail("file ends inside scenario " + result_->scenario);
        }
        // A file without reals records has compared nothing and must not pass.
        if (result_->snapshots == 0) {
            return fail("no reals record in the file");
        }
        return true;
    }

private:
    // The token count is part of each match, so a known kind with too few or too many tokens falls
    // through to the malformed message. The scenario record is tested first because it is the one
    // kind allowed while no instance exists.
    bool record(const std::vector<std::string>& t) {
        const std::string& kind = t[0];
        if (kind == "scenario" && t.size() == 2) {
            return startScenario(t[1]);
        }
        if (slave_ == nullptr) {
            return fail("record '" + kind + "' outside a scenario");
        }
        if (kind == "set" && t.size() == 3) {
            return set(t);
        }
        if (kind == "initialize" && t.size() == 5) {
            return initialize(t);
        }
        // The step count in the result runs on across a reset; a new scenario sets it back to 0.
        if (kind == "reset" && t.size() == 2) {
            return expectStatus(api_.resetSlave(slave_), t[1], "fmiResetSlave");
        }
        if (kind == "step" && t.size() == 4) {
            return step(t);
        }
        if (kind == "reals" && t.size() == realCount + 1) {
            return compareReals(t);
        }
        if (kind == "end" && t.size() == 1) {
            freeSlave();
            return true;
        }
        return fail("malformed record '" + kind + "'");
    }

    bool startScenario(const std::string& name) {
        if (slave_ != nullptr) {
            return fail("scenario " + name + " starts before the end of " + result_->scenario);
        }
        // Set before the instance is created, so a failure to create it is reported under the new
        // name.
        result_->scenario = name;
        result_->step = 0;
        fmiCallbackFunctions callbacks{ignoreLog, allocateZeroed, release, nullptr};
        slave_ = api_.instantiateSlave(name.c_str(), guid_, location_, "application/x-fmu-sharedlibrary",
                                       0.0, fmiFalse, fmiFalse, callbacks, fmiFalse);
        // fail returns false, so the right side both reports the error and supplies the result.
        return slave_ != nullptr || fail("fmiInstantiateSlave returned null");
    }

    bool set(const std::vector<std::string>& t) {
        long vr;
        double value;
        // parseInt yields no negative number, so the upper bound alone keeps vr within 0 to 305.
        if (!parseInt(t[1], &vr) || vr >= realCount || !parseReal(t[2], &value)) {
            return fail("malformed set record");
        }
        const fmiValueReference ref = static_cast<fmiValueReference>(vr);
        return api_.setReal(slave_, &ref, 1, &value) == fmiOK || fail("fmiSetReal refused");
    }

    bool initialize(const std::vector<std::string>& t) {
        double tStart;
        double tStop;
        long defined;
        // The flag is 0 or 1; a larger number makes the record malformed.
        if (!parseReal(t[1], &tStart) || !parseInt(t[2], &defined) || defined > 1 ||
            !parseReal(t[3], &tStop)) {
            return fail("malformed initialize record");
        }
        const fmiBoolean stopTimeDefined = defined == 1 ? fmiTrue : fmiFalse;
        return expectStatus(api_.initializeSlave(slave_, tStart, stopTimeDefined, tStop), t[4],
                            "fmiInitializeSlave");
    }

    // Time and step size come from the record and are not summed here, so the slave gets exactly
    // the recorded bits.
    bool step(const std::vector<std::string>& t) {
        double time;
        double h;
        if (!parseReal(t[1], &time) || !parseReal(t[2], &h)) {
            return fail("malformed step record");
        }
        if (!expectStatus(api_.doStep(slave_, time, h, fmiTrue), t[3], "fmiDoStep")) {
            return false;
        }
        // Counts steps whose status matched the recording, including a step recorded as refused.
        ++result_->step;
        return true;
    }

    // Passes when the status equals the recorded one, whichever that is, so a recording can also
    // require a call to be refused.
    bool expectStatus(fmiStatus status, const std::string& expected, const char* call) {
        long want;
        if (!parseInt(expected, &want)) {
            return fail(std::string("malformed status of ") + call);
        }
        if (static_cast<long>(status) != want) {
            return fail(std::string(call) + " returned " + std::to_string(status) + ", recorded " +
                        expected);
        }
        return true;
    }

    bool compareReals(const std::vector<std::string>& t) {
        fmiValueReference refs[realCount];
        double values[realCount];
        for (int k = 0; k < realCount; ++k) {
            refs[k] = static_cast<fmiValueReference>(k);
        }
        if (api_.getReal(slave_, refs, realCount, values) != fmiOK) {
            return fail("fmiGetReal refused");
        }
        // Counted before the comparison, so a snapshot that differs is included.
        ++result_->snapshots;
        for (int k = 0; k < realCount; ++k) {
            std::uint64_t expected;
            // Token 0 is the kind, so value reference k stands in token k + 1.
            if (!parseHex16(t[static_cast<std::size_t>(k) + 1], &expected)) {
                return fail("malformed reals record");
            }
            const std::uint64_t actual = bitsOf(values[k]);
            if (actual != expected) {
                // Stops at the lowest differing value reference; the later ones are not looked at.
                result_->valueReference = k;
                result_->expected = expected;
                result_->actual = actual;
                return fail("value reference " + std::to_string(k) + " is " + hex16(actual) +
                            ", recorded " + hex16(expected));
            }
        }
        return true;
    }

    bool fail(const std::string& what) {
        result_->line = lineNumber_;
        result_->message = result_->scenario + ", line " + std::to_string(lineNumber_) +
                           ", after step " + std::to_string(result_->step) + ": " + what;
        return false;
    }

    void freeSlave() {
        if (slave_ != nullptr) {
            api_.freeSlaveInstance(slave_);
            // Cleared so that the destructor does not free an instance that an end record already
            // freed.
            slave_ = nullptr;
        }
    }

    const FixtureSlaveApi& api_;
    const char* guid_;
    const char* location_;
    fmiComponent slave_ = nullptr;
    FixtureResult* result_ = nullptr;
    int lineNumber_ = 0;
};

}  // namespace

FixtureResult runFixture(const FixtureSlaveApi& api, const std::string& path, const char* guid,
                         const char* fmuLocation) {
    FixtureResult result;
    // Binary mode hands over the bytes unchanged on each platform; play deals with the '\r'
    // itself.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        result.message = "cannot open " + path;
        return result;
    }
    Player player(api, guid, fmuLocation);
    result.passed = player.play(in, &result);
    return result;
}
