// What each bad input gets from the FMI 3.0 FMU: every row of the FMI 3.0
// table in docs/testing.md is performed on the loaded test build, its status
// and logged message compared with the row's (placeholders filled with what
// each variant passed), and the instance checked to be as the row says.
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>

#include "fmi3_fixture.h"
#include "tests/master/fmi2_master.h"
#include "tests/support/bad_input_rows.h"

namespace fmi3test {
namespace {

using badinput::Row;
using badinput::Subs;

// Inside this namespace the name hides the C library's function nan, so a bare nan below is this
// value. Being a NaN it equals nothing, itself included, so the cases check for it by bits or by
// the text that real() gives.
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// The status serves as the index, so the names stand in the order of the enumeration, from fmi3OK
// at 0 to fmi3Fatal at 4. The range test comes first because a library could return a number
// outside it, which would read past the array. The backquotes belong to the text that is compared
// with the row.
std::string statusText(fmi3Status s) {
    static const char* const names[] = {"`fmi3OK`", "`fmi3Warning`", "`fmi3Discard`",
                                        "`fmi3Error`", "`fmi3Fatal`"};
    return (s >= fmi3OK && s <= fmi3Fatal) ? names[s] : "unknown status";
}

// Seventeen significant digits tell any two doubles apart, so a message that rounds its value does
// not match: 0.1 becomes 0.10000000000000001 and 1.0e308 becomes 1e+308. The longest result has a
// sign, 17 digits, a point and an exponent such as e-308, 24 characters, so 32 bytes hold it with
// its terminator.
std::string real(double x) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", x);
    return text;
}

// Turns what an FMI 3.0 call returned into the words of the table and hands them, with the
// substitutions for the placeholders, to the collector shared with the other FMI versions. A case
// makes one of these from the row's message, adds a result per variant and returns row().
struct Seen : badinput::Seen {
    // The category and the status given here go to the base for the whole case; the cases
    // themselves only pass results and substitutions.
    explicit Seen(const std::string& logged)
        : badinput::Seen(logged, "logStatusError", fmi3Error) {}
    void add(fmi3Status status, const Subs& subs) { badinput::Seen::add(statusText(status), subs); }
    // For calls that return an instance there is no status, so the outcome is null or not null.
    // The overload is picked by the argument's type: an fmi3Status goes to the one above, a
    // pointer to this one.
    void add(fmi3Instance i, const Subs& subs) {
        badinput::Seen::add(i == nullptr ? "null" : "an instance", subs);
    }
};

// The quantity's name, as the messages give it.
std::string nameOf(fmi3ValueReference vr) {
    // The table of names has an entry per element, so an array's first entry ends in an index such
    // as "[1]". Cutting at the first bracket leaves the name of the quantity. A scalar has no
    // bracket: find gives npos and substr then returns the whole name.
    const std::string element = model::variableNames[vr];
    return element.substr(0, element.find('['));
}

// The reference is that of a quantity's first element, which is where its name is looked up. Rows
// whose message names no state leave the last argument out, and <state> then stands for an empty
// text.
Subs variable(fmi3ValueReference vr, const std::string& state = "") {
    return {{"<name>", nameOf(vr)}, {"<vr>", std::to_string(vr)}, {"<state>", state}};
}

// A serialised FMU state with one byte changed and the CRC-32 made to fit
// again, so the field's own check is the one that refuses it.
std::vector<fmi3Byte> resealed(std::vector<fmi3Byte> b, std::size_t at, fmi3Byte v) {
    // The byte is changed before the sum is taken, so the sum covers it. at must lie inside the
    // blob and before its last four bytes, as those are overwritten below; the blob must have at
    // least four bytes.
    b[at] = v;
    // The usual reflected CRC-32, bit by bit: start from all ones, shift right, fold in the
    // polynomial when a one falls out, complement at the end. It runs over everything but the last
    // four bytes: of a blob of 100 bytes, 0 to 95 are summed and 96 to 99 hold the result. Writing
    // k + 4 on the left keeps the unsigned size from wrapping below zero.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t k = 0; k + 4 < b.size(); ++k) {
        crc ^= b[k];
        for (int j = 0; j < 8; ++j) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    crc = ~crc;
    // The sum is stored low byte first whatever the byte order of the machine: 0x11223344 becomes
    // 44 33 22 11.
    for (int k = 0; k < 4; ++k) b[b.size() - 4 + k] = static_cast<fmi3Byte>(crc >> (8 * k));
    return b;
}

// The serialised FMU state of the FMI 2.0 FMU, made by its own library.
std::vector<fmi3Byte> fmi2Blob() {
    // Static, so the library is loaded at the first call and stays loaded for the later ones. If
    // it cannot be loaded, the test is marked as failed here and the caller goes on with an empty
    // blob.
    static testmaster::Fmi2Library lib;
    if (!lib.loaded() && !lib.load(testmaster::defaultFmi2LibraryPath())) {
        ADD_FAILURE() << lib.error();
        return {};
    }
    const testmaster::Fmi2Functions& f2 = lib.functions();
    const fmi2CallbackFunctions cb = testmaster::fmi2RecordingCallbacks();
    // The instance is not initialised: a state can be taken right after instantiation, and the
    // blob is wanted only for being well formed under the other FMI version.
    fmi2Component c = f2.instantiate("two", fmi2CoSimulation, testmaster::fmi2Guid(), "", &cb,
                                     fmi2False, fmi2False);
    fmi2FMUstate s = nullptr;
    std::size_t n = 0;
    EXPECT_EQ(f2.getFMUstate(c, &s), fmi2OK);
    EXPECT_EQ(f2.serializedFMUstateSize(c, s, &n), fmi2OK);
    std::vector<fmi3Byte> bytes(n);
    // The two standards name different byte types, both one byte wide, so the cast changes only
    // how the same memory is seen.
    EXPECT_EQ(f2.serializeFMUstate(c, s, reinterpret_cast<fmi2Byte*>(bytes.data()), n), fmi2OK);
    // The state goes before the instance it was taken from, while there is still an instance to
    // hand to the call.
    f2.freeFMUstate(c, &s);
    f2.freeInstance(c);
    return bytes;
}

// The same with the 8 bytes at at set to the bits of x.
std::vector<fmi3Byte> withReal(std::vector<fmi3Byte> b, std::size_t at, double x) {
    // The bits are copied rather than a value converted, so infinities and NaN arrive in the blob
    // exactly as given, low byte first.
    const std::uint64_t bits = bitsOf(x);
    for (int k = 0; k < 8; ++k) b[at + k] = static_cast<fmi3Byte>(bits >> (8 * k));
    // Byte 0 is set to the value it already has: the call is made only for the new checksum, which
    // has to cover the eight bytes just written.
    return resealed(b, 0, b[0]);
}

// Joins substitutions common to several calls with those of one call. The left list is taken by
// value, so a shared list such as subs or refs stays as it was and can be used again for the next
// call.
Subs operator+(Subs a, const Subs& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

using badinput::Cases;

// The four ...Cases methods fill a map from a row's id to a function; nothing is called on the FMU
// while the map is built. When a row is checked, its function gets the row's logged message,
// performs the bad calls and returns the outcome as a row. The functions hold a pointer to this
// fixture and use its f, so they may run only during the test that made them, which is why the map
// is built anew for each test.
class Fmi3BadInputTest : public Fmi3Test {
protected:
    Cases cases();
    void instantiationCases(Cases& c);
    void accessCases(Cases& c);
    void controlCases(Cases& c);
    void stateCases(Cases& c);

    // The defaults make a call that succeeds, so a case changes just the argument it is about.
    // nRequired says how many entries of the list below are passed, and that list has one entry:
    // it may be 0 or 1, no more.
    fmi3Instance instantiate(const char* name, const char* token, bool loggingOn,
                             bool eventModeUsed = false, std::size_t nRequired = 0,
                             fmi3LogMessageCallback log = testmaster::recordingLogMessage) {
        const fmi3ValueReference required[1] = {vr::positionOutput};
        return f.instantiateCoSimulation(name, token, "/tmp/resources/", false, loggingOn,
                                         eventModeUsed, false, required, nRequired, nullptr, log,
                                         nullptr);
    }

    // A good serialised FMU state of an instance in step mode.
    std::vector<fmi3Byte> goodBlob(fmi3Instance i) {
        fmi3FMUState s = nullptr;
        std::size_t n = 0;
        EXPECT_EQ(f.getFMUState(i, &s), fmi3OK);
        EXPECT_EQ(f.serializedFMUStateSize(i, s, &n), fmi3OK);
        std::vector<fmi3Byte> bytes(n);
        EXPECT_EQ(f.serializeFMUState(i, s, bytes.data(), n), fmi3OK);
        EXPECT_EQ(f.freeFMUState(i, &s), fmi3OK);
        // The calls above log and allocate on their own account. Clearing the records keeps this
        // from being counted with what the case does next, so call it before a count is taken, not
        // between a bad call and its check.
        testmaster::resetRecords();
        return bytes;
    }
};

void Fmi3BadInputTest::instantiationCases(Cases& c) {
    // The cases run after this function has returned. Each captures its own copy of the string,
    // and the pointers from token.c_str() point into that copy.
    const std::string token = testmaster::instantiationToken();
    // Each refusal leaves nothing allocated and, with logging off, says nothing.
    const auto refusals = [=](const std::string& logged,
                              const std::function<fmi3Instance(bool)>& make, const Subs& subs) {
        Seen seen(logged);
        // The first pass compares the message, the second wants silence. The second relies on the
        // records being empty again once seen.add has dealt with the first, so the pass with
        // logging on has to come first and has to be added.
        for (bool loggingOn : {true, false}) {
            const std::size_t live = testmaster::liveBlocks();
            fmi3Instance i = make(loggingOn);
            if (loggingOn) {
                seen.add(i, subs);
            } else {
                EXPECT_TRUE(testmaster::logRecords().empty());
            }
            // Compared before the instance is freed: had the call been accepted after all, its
            // blocks would show here as a difference. The free that follows only keeps a failing
            // variant from disturbing the next.
            EXPECT_EQ(testmaster::liveBlocks(), live);
            if (i != nullptr) f.freeInstance(i);
        }
        return seen.row();
    };
    c["wrong-token"] =
        [=](const std::string& logged) {
            Seen seen(logged);
            // The tokens of the same model under other names are refused like any other text, as
            // are null and the empty string. The cast is needed because the braced list must have
            // one element type, and a bare nullptr has another than the strings.
            for (const char* wrong : {testmaster::modelGuid(), testmaster::fmi2Guid(),
                                      static_cast<const char*>(nullptr), "{#1#}", ""}) {
                fmi3Instance i = instantiate("ship", wrong, true);
                const std::string given = wrong == nullptr ? "(null)" : wrong;
                // FMI 3.0 reads "#...#" as a variable: the message doubles it.
                std::string escaped;
                // So "{#1#}" is expected back as "{##1##}". The doubling is done on what the
                // message will show, after null has been replaced by "(null)".
                for (char ch : given) escaped += ch == '#' ? std::string("##") : std::string(1, ch);
                seen.add(i, {{"<given>", escaped}, {"<token>", token}});
                if (i != nullptr) f.freeInstance(i);
            }
            return seen.row();
        };
    c["no-name"] = [=](const std::string& logged) {
        Seen seen(logged);
        // Null and empty are told apart by the caller but get the same answer; the token is right,
        // so the name is the only ground for refusal.
        for (const char* name : {static_cast<const char*>(nullptr), ""}) {
            fmi3Instance i = instantiate(name, token.c_str(), true);
            seen.add(i, {});
            if (i != nullptr) f.freeInstance(i);
        }
        return seen.row();
    };
    c["event-mode"] = [=](const std::string& logged) {
        // Name and token are good and no intermediate variables are asked for; the last argument,
        // event mode, is the only one that differs from a call that succeeds.
        return refusals(
            logged, [=](bool on) { return instantiate("ship", token.c_str(), on, true); }, {});
    };
    c["intermediate-variables"] =
        [=](const std::string& logged) {
            // Here event mode is off again and the count of required variables is 1, so a single
            // reference is passed. That it names a real output does not help.
            return refusals(
                logged, [=](bool on) { return instantiate("ship", token.c_str(), on, false, 1); },
                {});
        };
    c["logging-off-instantiation"] =
        [=](const std::string& logged) {
            Seen seen(logged);
            // Three refusals nobody can be told of. In the first, logging is off; in the other two
            // it is on but the callback is null, so the FMU has to look at the pointer before it
            // logs. The last also lacks a name, the fault found by a different check.
            seen.add(instantiate("ship", "{wrong}", false), {});
            seen.add(instantiate("ship", token.c_str(), true, true, 0, nullptr), {});
            seen.add(instantiate(nullptr, token.c_str(), true, false, 0, nullptr), {});
            return seen.row();
        };
    // In the order in which instantiation asks for memory. The position in this list is used as
    // the number of the allocation to fail, so a change in that order, or a further block, has to
    // be followed here.
    const char* const blocks[3] = {"allocating the instance", "copying the instance name",
                                   "copying the resource path"};
    c["instance-memory"] = [=](const std::string& logged) {
        Seen seen(logged);
        for (int k = 0; k < 3; ++k) {
            const std::size_t live = testmaster::liveBlocks();
            // Makes the allocation number k + 1 fail: with k = 2 the instance and its name are
            // allocated and the resource path is not. The unchanged number of live blocks then
            // shows that the first two were given back. Passing 0 afterwards ends the failures, so
            // that later calls get their memory.
            testmaster::failAllocation(k + 1);
            fmi3Instance i = testmaster::instantiateRecorded(f, "ship");
            testmaster::failAllocation(0);
            seen.add(i, {{"<what>", blocks[k]}});
            EXPECT_EQ(testmaster::liveBlocks(), live);
            if (i != nullptr) f.freeInstance(i);
        }
        return seen.row();
    };
    c["other-interfaces"] =
        [=](const std::string& logged) {
            Seen seen(logged);
            // Name, token and callback are those of a good call, so the kind of interface is the
            // reason for the refusal. The result is not freed: the row expects none.
            seen.add(f.instantiateModelExchange("ship", token.c_str(), nullptr, false, true,
                                                nullptr, testmaster::recordingLogMessage),
                     {{"<call>", "fmi3InstantiateModelExchange"}});
            seen.add(f.instantiateScheduledExecution("ship", token.c_str(), nullptr, false, true,
                                                     nullptr, testmaster::recordingLogMessage,
                                                     nullptr, nullptr, nullptr),
                     {{"<call>", "fmi3InstantiateScheduledExecution"}});
            return seen.row();
        };
}

void Fmi3BadInputTest::accessCases(Cases& c) {
    c["element-reference"] =
        [=](const std::string& logged) {
            Seen seen(logged);
            fmi3Instance i = createIn(Fmi3Mode::stepMode);
            // held(i) is a picture of the instance, its phase included. It is taken once before
            // the loop and compared once after it, so none of the refused calls may have left a
            // trace.
            const Held before = held(i);
            for (fmi3ValueReference element :
                 {vr::waveSystem + 1, vr::waveSystem + 35, vr::controlForce + 2, 305u}) {
                const fmi3ValueReference first = testmaster::quantityOf(element);
                const fmi3ValueReference list[2] = {vr::controlForce, element};
                // The good vector stands first in the list and the count, 3 + 1, allows for it.
                // That x[0] is still -1.0 shows that the whole list is checked before the first
                // value is copied out.
                double x[4] = {-1.0, -1.0, -1.0, -1.0};
                const Subs subs = {{"<vr>", std::to_string(element)},
                                   {"<name>", nameOf(first)},
                                   {"<first>", std::to_string(first)}};
                seen.add(f.getFloat64(i, list, 2, x, 4), Subs{{"<call>", "fmi3GetFloat64"}} + subs);
                seen.add(f.setFloat64(i, list, 2, x, 4), Subs{{"<call>", "fmi3SetFloat64"}} + subs);
                EXPECT_EQ(x[0], -1.0);
            }
            EXPECT_TRUE(held(i) == before);
            return seen.row();
        };
    c["reference-too-high"] = [=](const std::string& logged) {
        Seen seen(logged);
        fmi3Instance i = createIn(Fmi3Mode::stepMode);
        const Held before = held(i);
        // Small and large references beyond the variables. The last is the greatest 32 bits can
        // hold: an implementation that adds a size or 1 to it before comparing gets a small number
        // and lets it through.
        for (fmi3ValueReference bad : {307u, 1000u, 0xFFFFFFFFu}) {
            double x[4] = {-1.0, -1.0, -1.0, -1.0};
            const fmi3ValueReference list[2] = {vr::measuredPosition, bad};
            seen.add(f.getFloat64(i, list, 2, x, 4),
                     {{"<call>", "fmi3GetFloat64"}, {"<vr>", std::to_string(bad)}});
            seen.add(f.setFloat64(i, list, 2, x, 4),
                     {{"<call>", "fmi3SetFloat64"}, {"<vr>", std::to_string(bad)}});
            EXPECT_EQ(x[0], -1.0);
        }
        EXPECT_TRUE(held(i) == before);
        return seen.row();
    };
    c["value-count"] =
        [=](const std::string& logged) {
            Seen seen(logged);
            fmi3Instance i = createIn(Fmi3Mode::stepMode);
            const Held before = held(i);
            const fmi3ValueReference list[3] = {vr::controlForce, vr::measuredPosition, timeVr};
            std::vector<double> x(50, -1.0);
            // one element short, one over, the number of references, none
            for (std::size_t n : {6u, 8u, 3u, 0u}) {
                // The list stands for 3 + 3 + 1 = 7 values. Passing 3, the number of references,
                // is the likely slip of an importer used to FMI 2.0, where the two counts are one.
                const Subs subs = {{"<n>", std::to_string(n)}, {"<k>", "3"}, {"<m>", "7"}};
                seen.add(f.getFloat64(i, list, 3, x.data(), n),
                         Subs{{"<call>", "fmi3GetFloat64"}} + subs);
                // Only the first two references are set, as time cannot be set and would bring in
                // another reason. They stand for 6 values, so the 6 that was wrong for the get
                // would be right here and 5 is passed instead; 8, 3 and 0 are wrong for both.
                seen.add(f.setFloat64(i, list, 2, x.data(), n == 6 ? 5 : n),
                         {{"<call>", "fmi3SetFloat64"}, {"<n>", std::to_string(n == 6 ? 5 : n)},
                          {"<k>", "2"}, {"<m>", "6"}});
            }
            // One reference, one value, and still refused: the reference names the whole matrix,
            // so 36 values are needed.
            const fmi3ValueReference matrix = vr::waveSystem;
            seen.add(f.getFloat64(i, &matrix, 1, x.data(), 1),
                     {{"<call>", "fmi3GetFloat64"}, {"<n>", "1"}, {"<k>", "1"}, {"<m>", "36"}});
            EXPECT_EQ(x[0], -1.0);
            EXPECT_TRUE(held(i) == before);
            return seen.row();
        };
    c["null-array"] =
        [=](const std::string& logged) {
            Seen seen(logged);
            fmi3Instance i = createIn(Fmi3Mode::stepMode);
            const Held before = held(i);
            const fmi3ValueReference list[1] = {vr::controlForce};
            double x[3] = {1.0, 2.0, 3.0};
            // In each call one array is null while its count is not zero, and the rest of the
            // arguments are good. The message says which of the two it was, the references or the
            // values.
            const Subs refs = {{"<what>", "value references"}};
            const Subs values = {{"<what>", "values"}};
            seen.add(f.getFloat64(i, nullptr, 1, x, 3), Subs{{"<call>", "fmi3GetFloat64"}} + refs);
            seen.add(f.getFloat64(i, list, 1, nullptr, 3),
                     Subs{{"<call>", "fmi3GetFloat64"}} + values);
            seen.add(f.setFloat64(i, nullptr, 1, x, 3), Subs{{"<call>", "fmi3SetFloat64"}} + refs);
            seen.add(f.setFloat64(i, list, 1, nullptr, 3),
                     Subs{{"<call>", "fmi3SetFloat64"}} + values);
            seen.add(f.setDebugLogging(i, true, 1, nullptr),
                     {{"<call>", "fmi3SetDebugLogging"}, {"<what>", "categories"}});
            EXPECT_TRUE(held(i) == before);
            return seen.row();
        };
    c["set-time"] = [=](const std::string& logged) {
        Seen seen(logged);
        // Held includes the phase, so the comparison also shows that the refusal does not end the
        // run: each instance is still in the mode it was made in.
        for (Fmi3Mode mode : {Fmi3Mode::instantiated, Fmi3Mode::initializationMode,
                              Fmi3Mode::stepMode}) {
            fmi3Instance i = createIn(mode);
            const Held before = held(i);
            const double t = 5.0;
            seen.add(f.setFloat64(i, &timeVr, 1, &t, 1), {});
            EXPECT_TRUE(held(i) == before);
        }
        return seen.row();
    };
    c["set-calculated"] =
        [=](const std::string& logged) {
            Seen seen(logged);
            // Gains, outputs, wave states and measured quantities are computed by the model, and
            // each is tried in a mode in which some other variable may be set. Only the first pair
            // spells out its type; the rest of the list takes it over.
            for (const auto& [mode, target] :
                 {std::pair<Fmi3Mode, fmi3ValueReference>{Fmi3Mode::instantiated, vr::gainK3},
                  {Fmi3Mode::initializationMode, vr::velocityOutput},
                  {Fmi3Mode::stepMode, vr::waveState},
                  {Fmi3Mode::stepMode, vr::measuredHeading}}) {
                fmi3Instance i = createIn(mode);
                const Held before = held(i);
                // The input before it is not written either.
                const fmi3ValueReference list[2] = {vr::controlForce, target};
                std::vector<double> x(50, 7.0);
                // Three values for the input plus the size of the target, so the count is right
                // and cannot be what is refused.
                const std::size_t n = 3 + model::quantitySize[target];
                seen.add(f.setFloat64(i, list, 2, x.data(), n), variable(target));
                EXPECT_TRUE(held(i) == before);
            }
            return seen.row();
        };
    c["set-fixed-parameter"] =
        [=](const std::string& logged) {
            Seen seen(logged);
            // A parameter and start values after initialisation has ended. These could have been
            // set earlier, so the message names the state the instance is in, and modeName(mode)
            // fills that in.
            for (const auto& [mode, target] :
                 {std::pair<Fmi3Mode, fmi3ValueReference>{Fmi3Mode::stepMode, vr::mass},
                  {Fmi3Mode::stepMode, vr::velocityInitial},
                  {Fmi3Mode::terminated, vr::waveFrequency}}) {
                fmi3Instance i = createIn(mode);
                const Held before = held(i);
                std::vector<double> x(6, 1.0);
                seen.add(f.setFloat64(i, &target, 1, x.data(), model::quantitySize[target]),
                         variable(target, modeName(mode)));
                EXPECT_TRUE(held(i) == before);
            }
            return seen.row();
        };
    c["set-after-terminate"] =
        [=](const std::string& logged) {
            Seen seen(logged);
            fmi3Instance i = createIn(Fmi3Mode::terminated);
            const Held before = held(i);
            const double x[3] = {1.0, 2.0, 3.0};
            const fmi3ValueReference input = vr::measuredPosition;
            seen.add(f.setFloat64(i, &input, 1, x, 3), variable(input));
            EXPECT_TRUE(held(i) == before);
            // The second way into the terminated state, through a failed step instead of a call of
            // terminate: the stop time is 0.5 and the step would end at 1.0. Setting an input must
            // then get the same answer. The records are cleared because the step has logged a
            // message of its own.
            fmi3Instance failed = createRunning(0.5);
            EXPECT_EQ(step(failed, 0.0, 1.0), fmi3Error);
            testmaster::resetRecords();
            seen.add(f.setFloat64(failed, &input, 1, x, 3), variable(input));
            return seen.row();
        };
    c["other-types"] = [=](const std::string& logged) {
        Seen seen(logged);
        fmi3Instance i = createIn(Fmi3Mode::stepMode);
        const Held before = held(i);
        // A reference that exists, but of a Float64 variable, so the answer turns on the type
        // asked for and not on the reference. The buffers below start with values that can be
        // recognised, and the checks at the end show that the refused gets did not write to those
        // looked at.
        const fmi3ValueReference list[1] = {vr::mass};
        std::int32_t n32[1] = {5};
        bool b[1] = {true};
        fmi3String s[1] = {"mine"};
        std::size_t sizes[1] = {0};
        fmi3Binary bin[1] = {nullptr};
        double d[1] = {0.0};
        fmi3IntervalQualifier q[1] = {fmi3IntervalChanged};
        const Subs int32 = {{"<what>", "Int32 variables"}};
        seen.add(f.getInt32(i, list, 1, n32, 1), Subs{{"<call>", "fmi3GetInt32"}} + int32);
        seen.add(f.setInt32(i, list, 1, n32, 1), Subs{{"<call>", "fmi3SetInt32"}} + int32);
        seen.add(f.getBoolean(i, list, 1, b, 1),
                 {{"<call>", "fmi3GetBoolean"}, {"<what>", "Boolean variables"}});
        seen.add(f.setString(i, list, 1, s, 1),
                 {{"<call>", "fmi3SetString"}, {"<what>", "String variables"}});
        seen.add(f.getBinary(i, list, 1, sizes, bin, 1),
                 {{"<call>", "fmi3GetBinary"}, {"<what>", "Binary variables"}});
        seen.add(f.getClock(i, list, 1, b), {{"<call>", "fmi3GetClock"}, {"<what>", "clocks"}});
        seen.add(f.getIntervalDecimal(i, list, 1, d, q),
                 {{"<call>", "fmi3GetIntervalDecimal"}, {"<what>", "clocks"}});
        seen.add(f.setShiftDecimal(i, list, 1, d),
                 {{"<call>", "fmi3SetShiftDecimal"}, {"<what>", "clocks"}});
        EXPECT_EQ(n32[0], 5);
        EXPECT_TRUE(b[0]);
        EXPECT_STREQ(s[0], "mine");
        EXPECT_TRUE(held(i) == before);
        return seen.row();
    };
    c["non-finite-value"] =
        [=](const std::string& logged) {
            Seen seen(logged);
            // Each entry gives a mode, a variable that may be set in it, the element that gets the
            // bad value, and the value. Together they have both infinities and NaN with either
            // sign, at first, middle and last elements.
            const struct {
                Fmi3Mode mode;
                fmi3ValueReference vr;
                std::size_t element;
                double x;
            } variants[] = {
                {Fmi3Mode::instantiated, vr::mass, 0, nan},
                {Fmi3Mode::instantiated, vr::velocityInitial, 2, -inf},
                {Fmi3Mode::initializationMode, vr::waveFrequency, 1, inf},
                {Fmi3Mode::initializationMode, vr::measuredPosition, 2, nan},
                {Fmi3Mode::stepMode, vr::controlForce, 0, -inf},
                {Fmi3Mode::stepMode, vr::measuredPosition, 1, -nan},
            };
            for (const auto& v : variants) {
                fmi3Instance i = createIn(v.mode);
                Held before = held(i);
                // The finite input listed first is not written either.
                const fmi3ValueReference list[2] = {vr::controlForce, v.vr};
                std::vector<double> x(3 + model::quantitySize[v.vr], 12345.0);
                // The input takes the first three places, so the element counts from 3: for
                // element 2 of measuredPosition the bad value goes to x[5]. The other values are
                // finite and differ from what the instance holds, so a partial write would show.
                x[3 + v.element] = v.x;
                seen.add(f.setFloat64(i, list, 2, x.data(), x.size()),
                         variable(v.vr) + Subs{{"<x>", real(v.x)}});
                EXPECT_EQ(modeOf(i), Fmi3Mode::terminated);
                // Unlike the refusals above, this one ends the run. The phase in the picture is
                // moved by hand to the one expected, and the comparison then says that nothing
                // else has changed.
                before.phase = static_cast<std::uint32_t>(Fmi3Mode::terminated);
                EXPECT_TRUE(held(i) == before);
                // Terminated: no step; a reset leads out.
                EXPECT_EQ(step(i, record(i)->time, 0.1), fmi3Error);
                // The reset has to succeed from the terminated state. Its records and those of the
                // refused step are dropped so that the next variant starts with none.
                EXPECT_EQ(f.reset(i), fmi3OK);
                testmaster::resetRecords();
                release(i);
            }
            return seen.row();
        };
    c["no-values"] = [=](const std::string& logged) {
        Seen seen(logged);
        for (Fmi3Mode mode : {Fmi3Mode::instantiated, Fmi3Mode::initializationMode,
                              Fmi3Mode::stepMode, Fmi3Mode::terminated}) {
            fmi3Instance i = createIn(mode);
            const Held before = held(i);
            // The counterpart of null-array: with a count of zero no array is read, so null may be
            // passed. It is tried for several types, gets and sets, in all four modes, the
            // terminated one included, where a set that names a variable is refused.
            seen.add(f.getFloat64(i, nullptr, 0, nullptr, 0), {});
            seen.add(f.setFloat64(i, nullptr, 0, nullptr, 0), {});
            seen.add(f.getUInt64(i, nullptr, 0, nullptr, 0), {});
            seen.add(f.setBinary(i, nullptr, 0, nullptr, nullptr, 0), {});
            seen.add(f.setClock(i, nullptr, 0, nullptr), {});
            EXPECT_TRUE(held(i) == before);
        }
        return seen.row();
    };
}

void Fmi3BadInputTest::controlCases(Cases& c) {
    c["null-instance"] =
        [=](const std::string& logged) {
            Seen seen(logged);
            const fmi3ValueReference list[1] = {vr::mass};
            double x = 0.0;
            bool b = false;
            fmi3FMUState s = nullptr;
            std::size_t n = 0;
            // The calls are made while the list is built, from left to right, and the loop only
            // hands on their statuses. Without an instance there is no callback to log through,
            // and each function has to test the pointer before it reads anything behind it, even
            // when its other arguments name nothing.
            for (fmi3Status st :
                 {f.setDebugLogging(nullptr, true, 0, nullptr),
                  f.enterInitializationMode(nullptr, false, 0.0, 0.0, false, 0.0),
                  f.exitInitializationMode(nullptr), f.terminate(nullptr), f.reset(nullptr),
                  f.doStep(nullptr, 0.0, 0.1, true, &b, &b, &b, &x),
                  f.getFloat64(nullptr, list, 1, &x, 1), f.setFloat64(nullptr, list, 1, &x, 1),
                  f.getInt8(nullptr, list, 0, nullptr, 0), f.getFMUState(nullptr, &s),
                  f.setFMUState(nullptr, s), f.freeFMUState(nullptr, &s),
                  f.serializedFMUStateSize(nullptr, s, &n),
                  f.serializeFMUState(nullptr, s, nullptr, 0),
                  f.deserializeFMUState(nullptr, nullptr, 0, &s), f.setTime(nullptr, 0.0),
                  f.enterEventMode(nullptr)}) {
                seen.add(st, {});
            }
            return seen.row();
        };
    c["null-instance-free"] = [=](const std::string&) {
        // This call returns nothing, so there is no status to collect and the row is put together
        // by hand. The memory callbacks must not have been used either.
        f.freeInstance(nullptr);
        EXPECT_TRUE(testmaster::memoryEvents().empty());
        return Row{badinput::none,
                   testmaster::logRecords().empty() ? badinput::none : "a message"};
    };
    c["not-allowed"] =
        [=](const std::string& logged) {
            Seen seen(logged);
            bool b = false;
            double x = 0.0;
            // run takes the instance as an argument because a fresh one is made per variant. A
            // call that was wrongly accepted could move its instance to another mode, and the next
            // variant would then be tried in the wrong state.
            struct Variant {
                Fmi3Mode mode;
                const char* call;
                std::function<fmi3Status(fmi3Instance)> run;
            };
            const Variant variants[] = {
                {Fmi3Mode::instantiated, "fmi3DoStep",
                 [&](fmi3Instance i) { return f.doStep(i, 0.0, 0.1, true, &b, &b, &b, &x); }},
                {Fmi3Mode::initializationMode, "fmi3DoStep",
                 [&](fmi3Instance i) { return f.doStep(i, 0.0, 0.1, true, &b, &b, &b, &x); }},
                {Fmi3Mode::terminated, "fmi3DoStep",
                 [&](fmi3Instance i) { return f.doStep(i, 0.3, 0.1, true, &b, &b, &b, &x); }},
                {Fmi3Mode::stepMode, "fmi3EnterInitializationMode",
                 [&](fmi3Instance i) {
                     return f.enterInitializationMode(i, false, 0.0, 0.0, false, 0.0);
                 }},
                {Fmi3Mode::instantiated, "fmi3ExitInitializationMode",
                 [&](fmi3Instance i) { return f.exitInitializationMode(i); }},
                {Fmi3Mode::terminated, "fmi3Terminate",
                 [&](fmi3Instance i) { return f.terminate(i); }},
                {Fmi3Mode::initializationMode, "fmi3Terminate",
                 [&](fmi3Instance i) { return f.terminate(i); }},
            };
            for (const Variant& v : variants) {
                fmi3Instance i = createIn(v.mode);
                const Held before = held(i);
                seen.add(v.run(i), {{"<call>", v.call}, {"<state>", modeName(v.mode)}});
                EXPECT_TRUE(held(i) == before) << v.call;
                release(i);
            }
            return seen.row();
        };
    c["start-not-finite"] = [=](const std::string& logged) {
        Seen seen(logged);
        fmi3Instance i = create();
        const Held before = held(i);
        for (double t : {nan, inf, -inf}) {
            // One instance serves the three values: a refusal leaves it instantiated, so the next
            // call is again made in a state that allows it.
            seen.add(f.enterInitializationMode(i, false, 0.0, t, false, 0.0), {{"<t>", real(t)}});
        }
        EXPECT_TRUE(held(i) == before);
        return seen.row();
    };
    c["stop-not-finite"] =
        [=](const std::string& logged) {
            Seen seen(logged);
            fmi3Instance i = create();
            const Held before = held(i);
            for (double t : {nan, inf, -inf}) {
                // The flag before t says that a stop time is given; with false there the value
                // would have no meaning. The start time is good.
                seen.add(f.enterInitializationMode(i, false, 0.0, 0.0, true, t), {{"<t>", real(t)}});
            }
            EXPECT_TRUE(held(i) == before);
            return seen.row();
        };
    c["bad-step-size"] = [=](const std::string& logged) {
        Seen seen(logged);
        fmi3Instance i = createIn(Fmi3Mode::stepMode);
        const Held before = held(i);
        const double t = record(i)->time;
        // Each value slips past some careless test: -0.0 and 0.0 are not below zero, NaN compares
        // false with everything, and infinity is greater than zero. So the size has to be finite
        // and strictly positive.
        for (double h : {0.0, -0.0, -0.1, nan, inf, -inf}) {
            bool b = true;
            double last = -1.0;
            seen.add(f.doStep(i, t, h, true, &b, &b, &b, &last), {{"<h>", real(h)}});
            // A refused step still reports how far the run has come: the clock, bit for bit. last
            // begins at -1.0, so an output that was not written would be noticed.
            EXPECT_EQ(bitsOf(last), bitsOf(t));
        }
        EXPECT_TRUE(held(i) == before);
        return seen.row();
    };
    c["point-not-finite"] = [=](const std::string& logged) {
        Seen seen(logged);
        fmi3Instance i = createIn(Fmi3Mode::stepMode);
        const Held before = held(i);
        for (double t : {nan, inf, -inf}) {
            bool b = true;
            double last = -1.0;
            // The step size is good and the clock untouched, so only the communication point can
            // be the reason. A NaN point differs from the clock by NaN, which a plain comparison
            // with a tolerance may let pass.
            seen.add(f.doStep(i, t, 0.1, true, &b, &b, &b, &last), {{"<t>", real(t)}});
        }
        EXPECT_TRUE(held(i) == before);
        return seen.row();
    };
    c["infinite-end"] =
        [=](const std::string& logged) {
            Seen seen(logged);
            fmi3Instance i = create();
            EXPECT_EQ(f.enterInitializationMode(i, false, 0.0, 1.0e308, false, 0.0), fmi3OK);
            EXPECT_EQ(f.exitInitializationMode(i), fmi3OK);
            const Held before = held(i);
            // Start and step are both finite, but their sum of 2.0e308 is above the largest
            // double, about 1.8e308, and becomes infinite. The end has to be tested itself; the
            // instance stays in step mode and could make a shorter step.
            seen.add(step(i, 1.0e308, 1.0e308), {});
            EXPECT_TRUE(held(i) == before);
            EXPECT_EQ(modeOf(i), Fmi3Mode::stepMode);
            return seen.row();
        };
    c["point-off-clock"] = [=](const std::string& logged) {
        Seen seen(logged);
        // Takes the picture afresh at each call, since it is used for two instances, and reads the
        // clock before the step so that the message is compared with the time the FMU had then.
        const auto off = [&](fmi3Instance i, double point) {
            const Held before = held(i);
            const double clock = record(i)->time;
            seen.add(step(i, point, 0.1), {{"<t>", real(point)}, {"<clock>", real(clock)}});
            EXPECT_TRUE(held(i) == before);
        };
        fmi3Instance i = createIn(Fmi3Mode::stepMode);  // the clock at 0.3
        const double t = record(i)->time;
        // Near 0.3 the tolerance is absolute, about 1e-9: 1.5e-9 to either side is refused, and
        // 0.5e-9 is accepted below. Far from zero it grows with the clock: 1e-9 times 1e6 gives
        // 1e-3.
        for (double point : {t + 1.5e-9, t - 1.5e-9, 0.0, 0.2, 1.0e9}) off(i, point);
        fmi3Instance far = create();  // the clock at -1e6: the tolerance is 1e-3
        EXPECT_EQ(f.enterInitializationMode(far, false, 0.0, -1.0e6, false, 0.0), fmi3OK);
        EXPECT_EQ(f.exitInitializationMode(far), fmi3OK);
        for (double point : {-1.0e6 + 1.5e-3, -1.0e6 - 1.5e-3}) off(far, point);
        // Within it the step runs from the clock, as before.
        EXPECT_EQ(step(far, -1.0e6 - 0.5e-3, 0.1), fmi3OK);
        // The accepted steps come last because they move the clocks, which the refused points
        // above were measured from.
        EXPECT_EQ(step(i, t - 0.5e-9, 0.1), fmi3OK);
        return seen.row();
    };
    c["no-progress"] = [=](const std::string& logged) {
        Seen seen(logged);
        const auto none = [&](fmi3Instance i, double point, double h) {
            const Held before = held(i);
            const double clock = record(i)->time;
            // The end is computed as the FMU sees it, in double arithmetic, so the message can
            // show an end equal to the point although h is not zero.
            seen.add(step(i, point, h), {{"<t>", real(point)}, {"<h>", real(h)},
                                         {"<end>", real(point + h)}, {"<clock>", real(clock)}});
            EXPECT_TRUE(held(i) == before);
        };
        // Between 2^50 and 2^51 doubles lie 0.25 apart. Adding 0.1 is less than half that distance
        // and rounds back to the start, so the step would end where it began. The clock is beyond
        // the 2^47 at which clock-too-far ends the run, yet the instance must be unchanged here:
        // this check comes before that one.
        const double start = std::ldexp(1.0, 50);
        fmi3Instance big = create();
        EXPECT_EQ(f.enterInitializationMode(big, false, 0.0, start, false, 0.0), fmi3OK);
        EXPECT_EQ(f.exitInitializationMode(big), fmi3OK);
        none(big, start, 0.1);
        fmi3Instance i = createIn(Fmi3Mode::stepMode);
        const double t = record(i)->time;
        none(i, t, 1e-20);            // t + h == t
        // Both this point and the next lie within the tolerance around the clock, so they are not
        // refused as being off it. Here the end is t - 0.4e-9.
        none(i, t - 0.9e-9, 0.5e-9);  // ends behind the clock
        none(i, t - 0.5e-9, 0.5e-9);  // ends on it
        return seen.row();
    };
    c["null-step-output"] =
        [=](const std::string& logged) {
            Seen seen(logged);
            fmi3Instance i = createIn(Fmi3Mode::stepMode);
            const Held before = held(i);
            const double t = record(i)->time;
            bool b = false;
            double x = 0.0;
            // The four outputs are null one at a time, and the step itself is a good one. That the
            // instance is unchanged shows that the pointers are tested before the step is
            // computed, not when the results are written.
            seen.add(f.doStep(i, t, 0.1, true, nullptr, &b, &b, &x), {});
            seen.add(f.doStep(i, t, 0.1, true, &b, nullptr, &b, &x), {});
            seen.add(f.doStep(i, t, 0.1, true, &b, &b, nullptr, &x), {});
            seen.add(f.doStep(i, t, 0.1, true, &b, &b, &b, nullptr), {});
            EXPECT_TRUE(held(i) == before);
            return seen.row();
        };
    c["end-within-tolerance"] =
        [=](const std::string& logged) {
            Seen seen(logged);
            for (double stop : {0.3, 1.0e3}) {
                fmi3Instance i = createRunning(stop);
                // Nine tenths of the tolerance past the stop time: 0.9e-9 for 0.3, where the bound
                // is absolute, and 0.9e-6 for 1000, where it is relative.
                const double over = stop + 0.9e-9 * std::fmax(1.0, stop);
                seen.add(step(i, 0.0, over), {});
                // The clock is put on the stop time exactly and not on the end asked for, so the
                // small excess does not carry on into later comparisons.
                EXPECT_EQ(bitsOf(record(i)->time), bitsOf(stop));
                EXPECT_EQ(modeOf(i), Fmi3Mode::stepMode);
            }
            return seen.row();
        };
    c["end-past-stop"] = [=](const std::string& logged) {
        Seen seen(logged);
        fmi3Instance i = createRunning(0.5);
        // The excess of 1.1e-9 is just above the tolerance of 1e-9. The step fails, but the model
        // is first brought to the stop time, so the clock stands at 0.5 and the message gives
        // that; the instance is then terminated.
        seen.add(step(i, 0.0, 0.5 + 1.1e-9), {{"<clock>", real(0.5)}});
        EXPECT_EQ(bitsOf(record(i)->time), bitsOf(0.5));
        EXPECT_EQ(modeOf(i), Fmi3Mode::terminated);
        return seen.row();
    };
    c["clock-too-far"] =
        [=](const std::string& logged) {
            Seen seen(logged);
            for (double far : {std::ldexp(1.0, 47), -1.0e300}) {
                fmi3Instance i = create();
                EXPECT_EQ(f.enterInitializationMode(i, false, 0.0, far, false, 0.0), fmi3OK);
                EXPECT_EQ(f.exitInitializationMode(i), fmi3OK);
                // The reals are compared and not the whole picture, because the phase does change
                // here.
                const std::vector<std::uint64_t> before = allReals(i);
                // Neighbouring doubles differ by at most about 2.2e-16 of their size, so a step of
                // 1e-15 of it spans at least four of them. At 2^47 it is about 0.14 with a spacing
                // of 0.03125. The clock would therefore move, and the refusal cannot be that of
                // no-progress.
                seen.add(step(i, far, std::fabs(far) * 1.0e-15), {{"<clock>", real(far)}});
                EXPECT_EQ(allReals(i), before);
                EXPECT_EQ(modeOf(i), Fmi3Mode::terminated);
            }
            return seen.row();
        };
    c["unsupported-function"] = [=](const std::string& logged) {
        Seen seen(logged);
        fmi3Instance i = createIn(Fmi3Mode::stepMode);
        const Held before = held(i);
        bool b = false;
        // These values and n are marks: an unsupported function must not write to its outputs, and
        // the checks after the calls look for them unchanged.
        double x[2] = {-8.0, -8.0};
        std::size_t n = 7;
        const fmi3ValueReference list[1] = {vr::positionOutput};
        const std::int32_t order[1] = {1};
        const std::string me = "this FMU implements co-simulation only";
        const std::string events = "this FMU has no event mode";
        const std::string derivatives = "this FMU provides no derivatives";
        // The reasons are shared by groups of functions, so the call and its reason are passed
        // separately and joined into the substitutions here.
        const auto add = [&](fmi3Status s, const char* call, const std::string& why) {
            seen.add(s, {{"<call>", call}, {"<reason>", why}});
        };
        add(f.setTime(i, 1.0), "fmi3SetTime", me);
        add(f.getContinuousStates(i, x, 1), "fmi3GetContinuousStates", me);
        add(f.getNumberOfContinuousStates(i, &n), "fmi3GetNumberOfContinuousStates", me);
        add(f.completedIntegratorStep(i, true, &b, &b), "fmi3CompletedIntegratorStep", me);
        add(f.activateModelPartition(i, 0, 0.0), "fmi3ActivateModelPartition", me);
        add(f.enterEventMode(i), "fmi3EnterEventMode", events);
        add(f.enterStepMode(i), "fmi3EnterStepMode", events);
        add(f.updateDiscreteStates(i, &b, &b, &b, &b, &b, x), "fmi3UpdateDiscreteStates", events);
        add(f.enterConfigurationMode(i), "fmi3EnterConfigurationMode",
            "this FMU has no structural parameters");
        add(f.getDirectionalDerivative(i, list, 1, list, 1, x, 1, x + 1, 1),
            "fmi3GetDirectionalDerivative", derivatives);
        add(f.getOutputDerivatives(i, list, 1, order, x, 1), "fmi3GetOutputDerivatives",
            derivatives);
        add(f.getNumberOfVariableDependencies(i, vr::positionOutput, &n),
            "fmi3GetNumberOfVariableDependencies", "this FMU gives no dependencies per element");
        EXPECT_EQ(x[0], -8.0);
        EXPECT_EQ(n, 7u);
        EXPECT_TRUE(held(i) == before);
        return seen.row();
    };
    c["unknown-category"] =
        [=](const std::string& logged) {
            Seen seen(logged);
            fmi3Instance i = create();
            const Held before = held(i);
            // The known category comes first and the unknown second. The list is checked before it
            // is applied: were the first switched off at once, the refusal would be half carried
            // out, and the message of the next call could no longer be seen.
            const fmi3String names[2] = {"logStatusError", "logEvents"};
            seen.add(f.setDebugLogging(i, false, 2, names), {{"<name>", "logEvents"}});
            const fmi3String nullName[1] = {nullptr};
            seen.add(f.setDebugLogging(i, false, 1, nullName), {{"<name>", "(null)"}});
            EXPECT_TRUE(held(i) == before);  // logging is still on
            return seen.row();
        };
    c["logging-off"] =
        [=](const std::string& logged) {
            Seen seen(logged);
            // Logging is off from the start. Two different refusals follow, a step before
            // initialisation and a value count of 2 for one variable; their statuses are as usual
            // and only the messages stay away.
            fmi3Instance quiet = testmaster::instantiateRecorded(f, "quiet", "/r/", false);
            bool b = false;
            double x = 0.0;
            seen.add(f.doStep(quiet, 0.0, 0.1, true, &b, &b, &b, &x), {});
            seen.add(f.getFloat64(quiet, &timeVr, 1, &x, 2), {});
            fmi3Instance off = create();
            const fmi3String category[1] = {"logStatusError"};
            EXPECT_EQ(f.setDebugLogging(off, false, 1, category), fmi3OK);
            seen.add(f.terminate(off), {});
            // No categories and a null list: the switch then applies without naming any. The same
            // refused terminate that was silent above now leaves exactly one message, which is
            // dropped afterwards so that it does not count as the row's.
            EXPECT_EQ(f.setDebugLogging(off, true, 0, nullptr), fmi3OK);
            EXPECT_EQ(f.terminate(off), fmi3Error);
            EXPECT_EQ(testmaster::logRecords().size(), 1u);  // on again
            testmaster::resetRecords();
            f.freeInstance(quiet);
            return seen.row();
        };
}

void Fmi3BadInputTest::stateCases(Cases& c) {
    // The FMU-state handle rows, shared with FMI 2.0 (tests/support/state_calls.h).
    using Rows = void (*)(const statecalls::Add<Fmi3StateCalls>&,
                          const statecalls::Suite<Fmi3StateCalls>&);
    // Makes a case out of a row function shared by the FMI versions. The function gets two things:
    // a callback that takes each status with the name of its call, and a suite that makes and
    // releases instances in step mode. It needs to know nothing of Seen or of the fixture.
    const auto stateRow = [=](Rows rows) {
        return [=](const std::string& logged) {
            Seen seen(logged);
            const statecalls::Suite<Fmi3StateCalls> suite{
                [=] { return createIn(Fmi3Mode::stepMode); }, [=](fmi3Instance i) { release(i); }};
            rows([&](fmi3Status st, const char* call) { seen.add(st, {{"<call>", call}}); }, suite);
            return seen.row();
        };
    };
    c["state-freed"] =
        stateRow(statecalls::freedRow<Fmi3StateCalls>);
    c["state-foreign"] = stateRow(statecalls::foreignRow<Fmi3StateCalls>);
    c["state-null"] = stateRow(statecalls::nullRow<Fmi3StateCalls>);
    c["state-handles-exhausted"] = stateRow(statecalls::exhaustedRow<Fmi3StateCalls>);
    c["null-output"] =
        [=](const std::string& logged) {
            Seen seen(logged);
            fmi3Instance i = createIn(Fmi3Mode::stepMode);
            fmi3FMUState s = nullptr;
            EXPECT_EQ(f.getFMUState(i, &s), fmi3OK);
            // The bytes are good, so the deserialise call below can be refused only for its null
            // output. The state s is taken separately because the size call needs a live handle.
            const std::vector<fmi3Byte> good = goodBlob(i);
            const Held before = held(i);
            seen.add(f.getFMUState(i, nullptr),
                     {{"<call>", "fmi3GetFMUState"}, {"<what>", "FMU state"}});
            seen.add(f.freeFMUState(i, nullptr),
                     {{"<call>", "fmi3FreeFMUState"}, {"<what>", "FMU state"}});
            seen.add(f.deserializeFMUState(i, good.data(), good.size(), nullptr),
                     {{"<call>", "fmi3DeserializeFMUState"}, {"<what>", "FMU state"}});
            seen.add(f.serializedFMUStateSize(i, s, nullptr),
                     {{"<call>", "fmi3SerializedFMUStateSize"}, {"<what>", "size"}});
            EXPECT_TRUE(held(i) == before);
            EXPECT_EQ(f.freeFMUState(i, &s), fmi3OK);
            return seen.row();
        };
    c["state-memory"] = [=](const std::string& logged) {
        Seen seen(logged);
        fmi3Instance i = createIn(Fmi3Mode::stepMode);
        const std::vector<fmi3Byte> good = goodBlob(i);
        const Held before = held(i);
        // Counted after goodBlob has freed its state, so the number is that of the instance alone
        // and has to be the same after both failures.
        const std::size_t live = testmaster::liveBlocks();
        fmi3FMUState s = nullptr;
        testmaster::failAllocation(1);
        seen.add(f.getFMUState(i, &s), {{"<call>", "fmi3GetFMUState"}});
        // Set again because each of the two calls is to fail at its own first allocation. The
        // handle must still be null afterwards: a failed call hands out nothing that would have to
        // be freed.
        testmaster::failAllocation(1);
        seen.add(f.deserializeFMUState(i, good.data(), good.size(), &s),
                 {{"<call>", "fmi3DeserializeFMUState"}});
        testmaster::failAllocation(0);
        EXPECT_EQ(s, nullptr);
        EXPECT_EQ(testmaster::liveBlocks(), live);
        EXPECT_TRUE(held(i) == before);
        return seen.row();
    };
    c["buffer-too-small"] = [=](const std::string& logged) {
        Seen seen(logged);
        fmi3Instance i = createIn(Fmi3Mode::stepMode);
        fmi3FMUState s = nullptr;
        std::size_t n = 0;
        EXPECT_EQ(f.getFMUState(i, &s), fmi3OK);
        EXPECT_EQ(f.serializedFMUStateSize(i, s, &n), fmi3OK);
        // The fill shows partial writes: with a buffer one byte short, or of size 0, not one byte
        // may be written. The size passed is what counts, as the vector really has room for n.
        std::vector<fmi3Byte> bytes(n, 'x');
        seen.add(f.serializeFMUState(i, s, bytes.data(), n - 1), {});
        seen.add(f.serializeFMUState(i, s, bytes.data(), 0), {});
        EXPECT_EQ(bytes, std::vector<fmi3Byte>(n, 'x'));
        EXPECT_EQ(f.freeFMUState(i, &s), fmi3OK);
        return seen.row();
    };
    c["buffer-null"] = [=](const std::string& logged) {
        Seen seen(logged);
        fmi3Instance i = createIn(Fmi3Mode::stepMode);
        fmi3FMUState s = nullptr;
        std::size_t n = 0;
        EXPECT_EQ(f.getFMUState(i, &s), fmi3OK);
        EXPECT_EQ(f.serializedFMUStateSize(i, s, &n), fmi3OK);
        const Held before = held(i);
        // Tried with the right size and with 0, so the pointer is tested whatever the size says.
        // The state was good and is freed normally at the end.
        seen.add(f.serializeFMUState(i, s, nullptr, n), {});
        seen.add(f.serializeFMUState(i, s, nullptr, 0), {});
        EXPECT_TRUE(held(i) == before);
        EXPECT_EQ(f.freeFMUState(i, &s), fmi3OK);
        return seen.row();
    };
    c["blob-refused"] =
        [=](const std::string& logged) {
            Seen seen(logged);
            fmi3Instance i = createIn(Fmi3Mode::stepMode);
            const std::vector<fmi3Byte> g = goodBlob(i);
            const Held before = held(i);
            std::vector<fmi3Byte> longer = g;
            longer.push_back(0);
            std::vector<fmi3Byte> flipped = g;
            // Not resealed, unlike the blobs made below: one bit in the middle differs and the old
            // checksum stays, which is the corruption the checksum is there to find.
            flipped[g.size() / 2] ^= 0x01;
            // The phase follows the header and the token (its length at 20);
            // the run's stop time 16 bytes later, the experiment's 32 (both
            // defined in the state of createIn).
            const std::size_t phase = 24 + g[20];
            // The entries follow the order of the checks, from the outside in: size, mark, format
            // version, recorded length, checksum, FMI version, token, contents. The shortened and
            // the lengthened blob keep their old ending and are refused for their length, so that
            // check precedes the checksum. For the token, byte 25 is swapped for a digit it does
            // not hold, so it differs whatever it was.
            const std::pair<std::vector<fmi3Byte>, std::string> blobs[] = {
                {{}, "too short to be a serialized FMU state"},
                {std::vector<fmi3Byte>(g.begin(), g.begin() + 23),
                 "too short to be a serialized FMU state"},
                {resealed(g, 1, 'X'), "not a serialized FMU state of this model"},
                {resealed(g, 8, 2), "a serialized FMU state of another format version"},
                {std::vector<fmi3Byte>(g.begin(), g.end() - 1),
                 "its recorded length is not the size given"},
                {longer, "its recorded length is not the size given"},
                {flipped, "its checksum does not match: the bytes are corrupted"},
                {fmi2Blob(), "serialized by another FMI version of this model"},
                {resealed(g, 25, g[25] == '0' ? '1' : '0'),
                 "serialized for another instantiation token"},
                {resealed(g, phase, 9), "it holds a state no instance can be in"},
                {withReal(g, phase + 16, -inf), "it holds a state no instance can be in"},
                {withReal(g, phase + 16, nan), "it holds a state no instance can be in"},
                {withReal(g, phase + 32, inf), "it holds a state no instance can be in"},
            };
            for (const auto& [bytes, reason] : blobs) {
                // Cleared per blob, so that the allocation count below is that of this one call.
                // It has to be zero: a blob is judged in full before memory is taken for a state.
                testmaster::resetRecords();
                fmi3FMUState out = nullptr;
                const fmi3Status status = f.deserializeFMUState(
                    i, bytes.empty() ? nullptr : bytes.data(), bytes.size(), &out);
                EXPECT_EQ(testmaster::allocationCount(), 0u) << reason;
                seen.add(status, {{"<reason>", reason}});
                EXPECT_EQ(out, nullptr);
            }
            EXPECT_TRUE(held(i) == before);
            return seen.row();
        };
}

// Each id is set in one of the four methods; using an id twice would silently replace the earlier
// case.
Cases Fmi3BadInputTest::cases() {
    Cases c;
    instantiationCases(c);
    accessCases(c);
    controlCases(c);
    stateCases(c);
    return c;
}

// The part of the page between the two markers is the table. It defines the tests: a row added
// there becomes a test of its own without a change here, and needs a case under the same id.
const badinput::Table table{QUAYSTONE_BAD_INPUT_PAGE, "<!-- FMI 3.0 bad-input table",
                            "<!-- end of FMI 3.0 bad-input table"};

// One test per row of the table.
class Fmi3BadInputRow : public Fmi3BadInputTest, public ::testing::WithParamInterface<std::string> {};

// The parameter is the id of a row, the same text as the key in the map. A fresh fixture per row
// keeps the instances and records of one case away from the next.
TEST_P(Fmi3BadInputRow, Holds) {
    badinput::checkRow(table, GetParam(), cases());
}

INSTANTIATE_TEST_SUITE_P(Table, Fmi3BadInputRow, ::testing::ValuesIn(badinput::rowIds(table)),
                         badinput::RowName());

// The tests above start from the rows, so they could not notice a case whose row has been renamed
// or removed. This one compares the two sets of ids in both directions.
TEST_F(Fmi3BadInputTest, EveryRowHasACaseAndEveryCaseARow) {
    badinput::checkCoverage(table, cases());
}

}  // namespace
}  // namespace fmi3test
