// The FMI 2.0 co-simulation state machine as a table: the phases in which
// each of the 34 functions may be called. The phases are those a synchronous
// slave that never discards a step can be in (no stepInProgress, stepFailed,
// stepCanceled or fatal); every call on an instance is checked against its
// row, and a call its phase does not allow is refused and changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fmi/common/call_rules.h"

namespace quaystone {

enum class Fmi2Phase : std::uint32_t {
    instantiated,
    initializationMode,
    stepComplete,
    terminated,
    error,
    count
};

enum class Fmi2Call : std::uint8_t {
    getTypesPlatform, getVersion, setDebugLogging, instantiate, freeInstance,
    setupExperiment, enterInitializationMode, exitInitializationMode, terminate, reset,
    getReal, getInteger, getBoolean, getString, setReal, setInteger, setBoolean, setString,
    getFMUstate, setFMUstate, freeFMUstate, serializedFMUstateSize, serializeFMUstate,
    deSerializeFMUstate, getDirectionalDerivative, setRealInputDerivatives,
    getRealOutputDerivatives, doStep, cancelStep, getStatus, getRealStatus, getIntegerStatus,
    getBooleanStatus, getStringStatus, count
};

namespace fmi2phases {
using P = Fmi2Phase;
inline constexpr std::uint32_t none = 0;
inline constexpr std::uint32_t all = phaseBits({P::instantiated, P::initializationMode,
                                                P::stepComplete, P::terminated, P::error});
inline constexpr std::uint32_t readable =
    phaseBits({P::initializationMode, P::stepComplete, P::terminated, P::error});
inline constexpr std::uint32_t writable =
    phaseBits({P::instantiated, P::initializationMode, P::stepComplete});
inline constexpr std::uint32_t stepped = phaseBits({P::stepComplete, P::terminated});
}  // namespace fmi2phases

// In the order of Fmi2Call. Gets in initialisation mode see every variable
// (the standard names only the outputs and initial unknowns there, but
// masters such as libcosim read every variable they observe before the end of
// initialisation and give up on a refusal); which variables a set may name
// in each phase is the variable's rule (access.cpp).
inline constexpr CallRule fmi2Calls[] = {
    {"fmi2GetTypesPlatform", fmi2phases::all},
    {"fmi2GetVersion", fmi2phases::all},
    {"fmi2SetDebugLogging", fmi2phases::all},
    {"fmi2Instantiate", fmi2phases::none},  // before there is an instance
    {"fmi2FreeInstance", fmi2phases::all},
    {"fmi2SetupExperiment", phaseBits({Fmi2Phase::instantiated})},
    {"fmi2EnterInitializationMode", phaseBits({Fmi2Phase::instantiated})},
    {"fmi2ExitInitializationMode", phaseBits({Fmi2Phase::initializationMode})},
    {"fmi2Terminate", phaseBits({Fmi2Phase::stepComplete})},
    {"fmi2Reset", fmi2phases::all},
    {"fmi2GetReal", fmi2phases::readable},
    {"fmi2GetInteger", fmi2phases::readable},
    {"fmi2GetBoolean", fmi2phases::readable},
    {"fmi2GetString", fmi2phases::readable},
    {"fmi2SetReal", fmi2phases::writable},
    {"fmi2SetInteger", fmi2phases::writable},
    {"fmi2SetBoolean", fmi2phases::writable},
    {"fmi2SetString", fmi2phases::writable},
    {"fmi2GetFMUstate", fmi2phases::all},
    {"fmi2SetFMUstate", fmi2phases::all},
    {"fmi2FreeFMUstate", fmi2phases::all},
    {"fmi2SerializedFMUstateSize", fmi2phases::all},
    {"fmi2SerializeFMUstate", fmi2phases::all},
    {"fmi2DeSerializeFMUstate", fmi2phases::all},
    {"fmi2GetDirectionalDerivative", fmi2phases::readable},
    {"fmi2SetRealInputDerivatives", fmi2phases::writable},
    {"fmi2GetRealOutputDerivatives",
     phaseBits({Fmi2Phase::stepComplete, Fmi2Phase::terminated, Fmi2Phase::error})},
    {"fmi2DoStep", phaseBits({Fmi2Phase::stepComplete})},
    {"fmi2CancelStep", fmi2phases::none},  // only while a step is in progress: never here
    {"fmi2GetStatus", fmi2phases::stepped},
    {"fmi2GetRealStatus", fmi2phases::stepped},
    {"fmi2GetIntegerStatus", fmi2phases::stepped},
    {"fmi2GetBooleanStatus", fmi2phases::stepped},
    {"fmi2GetStringStatus", fmi2phases::stepped},
};
static_assert(sizeof fmi2Calls / sizeof fmi2Calls[0] == static_cast<std::size_t>(Fmi2Call::count),
              "one row per function");

inline constexpr const CallRule& fmi2Rule(Fmi2Call call) {
    return fmi2Calls[static_cast<std::size_t>(call)];
}

}  // namespace quaystone
