// The FMI 2.0 side of the test master: the 34 exported co-simulation
// functions of the built fmi2/Quaystone library, loaded by path with the
// platform's loader, and callbacks that record into the same recorder as the
// FMI 1.0 ones (test_master.h: memory events, blocks, guards, logs).
//
//   testmaster::Fmi2Library lib;
//   if (!lib.load(testmaster::defaultFmi2LibraryPath())) { ... lib.error() ... }
//   const testmaster::Fmi2Functions& f = lib.functions();
//   const fmi2CallbackFunctions cb = testmaster::fmi2RecordingCallbacks();
//   fmi2Component c = f.instantiate("a", fmi2CoSimulation, testmaster::fmi2Guid(),
//                                   "file:///tmp/resources", &cb, fmi2False, fmi2False);
//
// API (stable):
// - Fmi2Functions: the 34 functions by their names without "fmi2", lower camel
//   case (getTypesPlatform ... getStringStatus); fmi2FunctionNames[i] is the
//   exported name of the i-th member.
// - Fmi2Library: load(path) resolves all 34 (false, with error(), if the file
//   or a name is missing); unloads in its destructor. Not copyable.
// - defaultFmi2LibraryPath(): the environment variable QUAYSTONE_FMI2_LIBRARY
//   if set, else the compile definition QUAYSTONE_FMI2_LIBRARY_PATH.
// - fmi2Guid(): the GUID of the FMI 2.0 description.
// - fmi2RecordingCallbacks(): the recording allocator and a logger that
//   formats the message and records it with componentEnvironment as the
//   component; componentEnvironment is fmi2Environment(), stepFinished
//   counts into stepFinishedCalls().
#pragma once

#include <cstddef>
#include <string>

#include "fmi/fmi2/fmi2_types.h"
#include "tests/master/test_master.h"

namespace testmaster {

struct Fmi2Functions {
    const char* (*getTypesPlatform)();
    const char* (*getVersion)();
    fmi2Status (*setDebugLogging)(fmi2Component, fmi2Boolean, std::size_t, const fmi2String[]);
    fmi2Component (*instantiate)(fmi2String, fmi2Type, fmi2String, fmi2String,
                                 const fmi2CallbackFunctions*, fmi2Boolean, fmi2Boolean);
    void (*freeInstance)(fmi2Component);
    fmi2Status (*setupExperiment)(fmi2Component, fmi2Boolean, fmi2Real, fmi2Real, fmi2Boolean,
                                  fmi2Real);
    fmi2Status (*enterInitializationMode)(fmi2Component);
    fmi2Status (*exitInitializationMode)(fmi2Component);
    fmi2Status (*terminate)(fmi2Component);
    fmi2Status (*reset)(fmi2Component);
    fmi2Status (*getReal)(fmi2Component, const fmi2ValueReference[], std::size_t, fmi2Real[]);
    fmi2Status (*getInteger)(fmi2Component, const fmi2ValueReference[], std::size_t,
                             fmi2Integer[]);
    fmi2Status (*getBoolean)(fmi2Component, const fmi2ValueReference[], std::size_t,
                             fmi2Boolean[]);
    fmi2Status (*getString)(fmi2Component, const fmi2ValueReference[], std::size_t,
                            fmi2String[]);
    fmi2Status (*setReal)(fmi2Component, const fmi2ValueReference[], std::size_t,
                          const fmi2Real[]);
    fmi2Status (*setInteger)(fmi2Component, const fmi2ValueReference[], std::size_t,
                             const fmi2Integer[]);
    fmi2Status (*setBoolean)(fmi2Component, const fmi2ValueReference[], std::size_t,
                             const fmi2Boolean[]);
    fmi2Status (*setString)(fmi2Component, const fmi2ValueReference[], std::size_t,
                            const fmi2String[]);
    fmi2Status (*getFMUstate)(fmi2Component, fmi2FMUstate*);
    fmi2Status (*setFMUstate)(fmi2Component, fmi2FMUstate);
    fmi2Status (*freeFMUstate)(fmi2Component, fmi2FMUstate*);
    fmi2Status (*serializedFMUstateSize)(fmi2Component, fmi2FMUstate, std::size_t*);
    fmi2Status (*serializeFMUstate)(fmi2Component, fmi2FMUstate, fmi2Byte[], std::size_t);
    fmi2Status (*deSerializeFMUstate)(fmi2Component, const fmi2Byte[], std::size_t,
                                      fmi2FMUstate*);
    fmi2Status (*getDirectionalDerivative)(fmi2Component, const fmi2ValueReference[],
                                           std::size_t, const fmi2ValueReference[],
                                           std::size_t, const fmi2Real[], fmi2Real[]);
    fmi2Status (*setRealInputDerivatives)(fmi2Component, const fmi2ValueReference[],
                                          std::size_t, const fmi2Integer[], const fmi2Real[]);
    fmi2Status (*getRealOutputDerivatives)(fmi2Component, const fmi2ValueReference[],
                                           std::size_t, const fmi2Integer[], fmi2Real[]);
    fmi2Status (*doStep)(fmi2Component, fmi2Real, fmi2Real, fmi2Boolean);
    fmi2Status (*cancelStep)(fmi2Component);
    fmi2Status (*getStatus)(fmi2Component, const fmi2StatusKind, fmi2Status*);
    fmi2Status (*getRealStatus)(fmi2Component, const fmi2StatusKind, fmi2Real*);
    fmi2Status (*getIntegerStatus)(fmi2Component, const fmi2StatusKind, fmi2Integer*);
    fmi2Status (*getBooleanStatus)(fmi2Component, const fmi2StatusKind, fmi2Boolean*);
    fmi2Status (*getStringStatus)(fmi2Component, const fmi2StatusKind, fmi2String*);
};

inline constexpr std::size_t fmi2FunctionCount = 34;
extern const char* const fmi2FunctionNames[fmi2FunctionCount];

class Fmi2Library {
public:
    Fmi2Library() = default;
    ~Fmi2Library();
    Fmi2Library(const Fmi2Library&) = delete;
    Fmi2Library& operator=(const Fmi2Library&) = delete;

    bool load(const char* path);
    void unload();
    bool loaded() const { return handle_ != nullptr; }
    const Fmi2Functions& functions() const { return functions_; }
    const std::string& error() const { return error_; }

private:
    void* handle_ = nullptr;
    Fmi2Functions functions_{};
    std::string error_;
};

const char* defaultFmi2LibraryPath();
const char* fmi2Guid();
fmi2CallbackFunctions fmi2RecordingCallbacks();
void* fmi2Environment();

}  // namespace testmaster
