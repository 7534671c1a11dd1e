// What every FMI version's slave does alike: instantiation, control and
// variable access on a SlaveInstance, with no FMI type in sight. A version's
// adapter checks its own identity arguments, turns its callbacks into host
// services, forwards each exported function to one of these and turns the
// result into its status codes and messages; nothing here logs.
//
// Every function that reads or writes an instance refuses a null one
// (SlaveFault::noInstance); instanceFree(nullptr) does nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "instance/host_services.h"
#include "instance/slave_instance.h"

namespace quaystone {

// Why a call was refused or failed; none for success.
enum class SlaveFault : std::uint8_t {
    none,
    noInstance,      // a null instance
    missingName,     // a null or empty instance name
    missingHost,     // a null host service
    recordMemory,    // the host refused the record
    nameMemory,      // the host refused the copy of the name (the record went back)
    badStartTime,    // a start time that is not finite
    pointOffClock,   // a communication point farther from the clock than timeTolerance
    noProgress,      // a step whose end rounds to its start or lies at or before the clock
    endUnreachable,  // an infinite end without a finite stop time
    pastStopTime,    // integrated up to the stop time; the end lies beyond it
    clockStalled,    // the clock is so large that a sub-step no longer moves it
    stopRequested,   // a stop was requested
    stageFailed,     // a stage of the model refused to run (none does today)
    badReference,    // a value reference of 306 or more
    missingArray,    // no value-reference or value array for a non-empty list
    noVariables,     // values of a type the model has no variables of
    nonFinite,       // a NaN or infinite value where only finite ones are taken
    // FMU-state snapshots and their serialised form (slave/snapshot.h)
    snapshotMemory,  // the host refused the block of a snapshot
    snapshotHandles, // the instance has made as many snapshots as its handles tell apart
    stateNull,       // a null FMU-state handle
    stateFreed,      // a handle of this instance's that it has freed
    stateForeign,    // a handle this instance never gave out: another's, or none
    bufferMissing,   // a null buffer for the serialised snapshot
    bufferTooSmall,  // a buffer shorter than the serialised snapshot
    blobShort,       // fewer bytes than the fixed header
    blobForeign,     // no snapshot magic: not a serialised snapshot of this library
    blobFormat,      // another format version
    blobLength,      // the recorded length is not the size given
    blobChecksum,    // the checksum does not match: corrupted
    blobVersion,     // written by another FMI version's adapter
    blobToken,       // of another model (GUID or instantiation token)
    blobLayout,      // another number of reals, temporaries or workspace reals
    blobContent,     // a phase, flag or clock no instance can have
};

// The fault in words, for an adapter's messages (fault_text.cpp).
const char* slaveFaultText(SlaveFault fault);

// ---- instantiation and release (instantiate.cpp)

struct SlaveSetup {
    const char* instanceName;
    HostServices host;
    // Bytes of the adapter's record: at least sizeof(SlaveInstance), which
    // starts it. The record is zeroed before use.
    std::size_t recordSize;
};

bool instanceNameGiven(const char* instanceName);
// Two blocks from the host, in this order: the record, then the copy of the
// name; then the store is set up (parameter defaults, zeros, views bound) and
// the clock stands at 0. Null on failure, with the reason in *fault and
// nothing left allocated.
SlaveInstance* instanceCreate(const SlaveSetup& setup, SlaveFault* fault);
// Gives back the resource location (when the adapter set one), the name and
// the record, in this order, through the instance's host services.
void instanceFree(SlaveInstance* instance);

// ---- simulation control (control.cpp)

// The run starts at tStart; the stop time is the one given now (none clears
// an earlier one). The initial equations run on what was written so far.
SlaveFault instanceInitialize(SlaveInstance* instance, double tStart, bool stopTimeDefined,
                              double tStop);
// The clock back to 0 and no stop time; parameters, initial values and
// inputs keep what was written, and the initial equations run again.
SlaveFault instanceReset(SlaveInstance* instance);
// Back to the state right after instantiation (FMI 2.0 and 3.0): the
// parameter defaults and zeros everywhere else, the clock at 0, no stop time;
// everything the master wrote is forgotten. The host services, the name and
// the resource location stay.
SlaveFault instanceResetToInstantiated(SlaveInstance* instance);

// 1e-9 max(1, |t|): how far a master's time may lie from the time t it
// stands for. Masters compute their communication points as start + n h,
// which can lie a rounding off the clock the sub-steps leave, or pass the
// stop time by one.
double timeTolerance(double t);

// Integrates from the instance's own clock up to communicationPoint +
// stepSize, or up to the stop time and fails there; an end past a defined
// stop time by at most timeTolerance(stopTime) counts as ending at the stop
// time. A step size of 0 does nothing; a negative or NaN one, or an end
// behind the clock, integrates nothing and succeeds.
SlaveFault instanceDoStep(SlaveInstance* instance, double communicationPoint, double stepSize);
// What FMI 2.0 and 3.0 require of a step beyond a finite communication point
// and a finite step size above 0: pointOffClock for a point farther from the
// clock than timeTolerance(clock), noProgress for an end that rounds to the
// point or lies at or before the clock; none when the step may run.
SlaveFault instanceStepFault(const SlaveInstance* instance, double communicationPoint,
                             double stepSize);

// What an initialisation of the instance's experiment would compute from what
// is written now, worked out in preview, a record of its own, while the
// instance stays as it is (FMI 2.0 and 3.0 answer gets in initialisation mode
// this way). The preview needs instancePreviewSetup once, at instantiation;
// it allocates nothing and never steps.
void instancePreviewSetup(SlaveInstance* preview);
SlaveFault instancePreviewInitialize(SlaveInstance* preview, const SlaveInstance* instance);
SlaveFault instanceTerminate(SlaveInstance* instance);

// ---- variable access (access.cpp): a fault refuses the whole call, before
// any element is read or written. The list a master names at every
// communication step, six values as two runs of three value references (the
// inputs; the outputs, in either order), is recognised in a few compares and
// read or written in two copies; any other list takes the checks element by
// element. Both give the same outcome for every list.

SlaveFault instanceGetReal(SlaveInstance* instance, const std::uint32_t* vr, std::size_t nvr,
                           double* value);
SlaveFault instanceSetReal(SlaveInstance* instance, const std::uint32_t* vr, std::size_t nvr,
                           const double* value);
// The same, with one more check before anything is written (FMI 2.0 and 3.0
// take finite values only): a NaN or infinite value refuses the call with
// nonFinite, its index in *at.
SlaveFault instanceSetFiniteReal(SlaveInstance* instance, const std::uint32_t* vr,
                                 std::size_t nvr, const double* value, std::size_t* at);
// Integers and one-byte booleans are views of the reals: an integer reads the
// real truncated toward zero (realToInteger), a boolean reads 1 only for
// exactly 1.0, else 0; writing stores the value as a real (a boolean as 1.0
// for any non-zero byte, else 0.0).
SlaveFault instanceGetInteger(SlaveInstance* instance, const std::uint32_t* vr, std::size_t nvr,
                              std::int32_t* value);
SlaveFault instanceSetInteger(SlaveInstance* instance, const std::uint32_t* vr, std::size_t nvr,
                              const std::int32_t* value);
SlaveFault instanceGetBoolean(SlaveInstance* instance, const std::uint32_t* vr, std::size_t nvr,
                              char* value);
SlaveFault instanceSetBoolean(SlaveInstance* instance, const std::uint32_t* vr, std::size_t nvr,
                              const char* value);
// Access to a type the model has no variables of: only a request for no
// values succeeds; nothing is read or written.
SlaveFault instanceNoValues(const SlaveInstance* instance, std::size_t nvr);

// The index of the first of n values that is NaN or infinite; n when all
// are finite.
std::size_t firstNonFinite(const double* value, std::size_t n);
// firstNonFinite(value, 6) == 6, without a branch per value.
bool sixFinite(const double* value);

// Six values as two runs of three value references, from a and from b, for
// an adapter that has recognised such a list and checked it whole: a read
// (both runs within the 306 reals), or a write of inputs (both runs within
// the inputs). Each is what the access functions do for the list, element by
// element in list order.
void instanceReadRuns(const SlaveInstance* instance, std::uint32_t a, std::uint32_t b,
                      double* value);
void instanceWriteInputRuns(SlaveInstance* instance, std::uint32_t a, std::uint32_t b,
                            const double* value);

// Which value references a call may name, by what the master may do with the
// variable (model::VariableKind): all of them; those with a start value the
// master may write before or during initialisation (parameters, the settable
// start values, inputs); the inputs alone; the initial unknowns (the outputs
// and what the initial equations compute).
enum class VariableSet : std::uint8_t { all, startValues, inputs, initialUnknowns };
bool variableInSet(std::uint32_t vr, VariableSet set);
// The index of the first listed value reference below 306 that lies outside
// the set, or nvr when there is none (references of 306 or more, and missing
// arrays, are the access functions' to refuse).
std::size_t firstOutsideSet(const std::uint32_t* vr, std::size_t nvr, VariableSet set);
// Whether the list is six inputs as two runs of three, as masters set them at
// every step, the first of each run in *a and *b: a list that lies within
// all, startValues and inputs alike, so that no membership needs asking
// (instanceWriteInputRuns writes it).
bool inputRunsOf(const std::uint32_t* vr, std::size_t nvr, std::uint32_t* a, std::uint32_t* b);

// The integer a real reads as: truncated toward zero, the most negative
// 32-bit integer for NaN and for anything whose truncation does not fit.
std::int32_t realToInteger(double x);

}  // namespace quaystone
