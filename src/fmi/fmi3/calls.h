// The FMI 3.0 co-simulation state machine as a table (without event mode):
// the phases in which each function this FMU provides may be called. The
// functions of interfaces and capabilities it lacks (model exchange,
// scheduled execution, event mode, configuration mode, clocks, derivatives)
// are refused with their reason in every phase, and the get and set of types
// it has no variables of accept a list of none in every phase; they have no
// row. A call its phase does not allow is refused and changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fmi/common/call_rules.h"

namespace quaystone {

enum class Fmi3Mode : std::uint32_t {
    instantiated,
    initializationMode,
    stepMode,
    terminated,
    count
};

enum class Fmi3Call : std::uint8_t {
    getVersion, setDebugLogging, freeInstance,
    enterInitializationMode, exitInitializationMode, terminate, reset, getFloat64, setFloat64,
    getFMUState, setFMUState, freeFMUState, serializedFMUStateSize, serializeFMUState,
    deserializeFMUState, doStep, count
};

namespace fmi3phases {
using M = Fmi3Mode;
inline constexpr std::uint32_t all =
    phaseBits({M::instantiated, M::initializationMode, M::stepMode, M::terminated});
}  // namespace fmi3phases

// In the order of Fmi3Call. Gets in every phase (in the instantiated one they
// read the start values); which variables a set may name in each phase is
// the variable's rule (access.cpp), and a set in the terminated phase is
// refused by the variable it names.
inline constexpr CallRule fmi3Calls[] = {
    {"fmi3GetVersion", fmi3phases::all},
    {"fmi3SetDebugLogging", fmi3phases::all},
    {"fmi3FreeInstance", fmi3phases::all},
    {"fmi3EnterInitializationMode", phaseBits({Fmi3Mode::instantiated})},
    {"fmi3ExitInitializationMode", phaseBits({Fmi3Mode::initializationMode})},
    {"fmi3Terminate", phaseBits({Fmi3Mode::stepMode})},
    {"fmi3Reset", fmi3phases::all},
    {"fmi3GetFloat64", fmi3phases::all},
    {"fmi3SetFloat64",
     phaseBits({Fmi3Mode::instantiated, Fmi3Mode::initializationMode, Fmi3Mode::stepMode})},
    {"fmi3GetFMUState", fmi3phases::all},
    {"fmi3SetFMUState", fmi3phases::all},
    {"fmi3FreeFMUState", fmi3phases::all},
    {"fmi3SerializedFMUStateSize", fmi3phases::all},
    {"fmi3SerializeFMUState", fmi3phases::all},
    {"fmi3DeserializeFMUState", fmi3phases::all},
    {"fmi3DoStep", phaseBits({Fmi3Mode::stepMode})},
};
static_assert(sizeof fmi3Calls / sizeof fmi3Calls[0] == static_cast<std::size_t>(Fmi3Call::count),
              "one row per function");

inline constexpr const CallRule& fmi3Rule(Fmi3Call call) {
    return fmi3Calls[static_cast<std::size_t>(call)];
}

}  // namespace quaystone
