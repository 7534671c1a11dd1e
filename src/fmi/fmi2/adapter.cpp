// The FMI 2.0 co-simulation state machine over the shared slave logic.
#include <cmath>
#include <cstring>

#include "fmi/fmi2/fmi2_adapter.h"
#include "model_table.h"

namespace {

// This tag, the model's GUID and the phase count make up the identity that fmi2StateSize,
// fmi2SerializeState and fmi2DeserializeState all pass on. The three must keep using the same one,
// or the size reported, the bytes written and the bytes expected no longer describe one format.
// Because the phase count is part of it, adding a phase changes the identity too.
constexpr std::uint32_t versionTag = 2;
const SnapshotIdentity identity{versionTag, model::guidFmi2,
                                static_cast<std::uint32_t>(Fmi2Phase::count)};

// Only the phase changes here: the start and stop time in r->mode stay, and so does
// previewCurrent. A caller that also changes what the preview is computed from has to clear that
// flag itself.
void enter(Fmi2Instance* r, Fmi2Phase phase) {
    r->mode.phase = static_cast<std::uint32_t>(phase);
}

// A shared call's refusal: before it changed anything, so the state stays.
fmi2Status refused(const Fmi2Instance* r, const char* function, SlaveFault fault) {
    return fmi2Refuse(r, "%s: %s.", function, faultText(fault));
}

// Which variables a set may name in each state: start values before and
// during initialisation (the inputs too: masters write input start values
// before initialisation), inputs once it is done; never a calculated
// parameter, an output or a local.
bool settableIn(Fmi2Phase phase, VariableSet* set) {
    // When the phase allows no set, the function returns false and leaves *set as it was, so
    // callers must test the result before using the set.
    switch (phase) {
        case Fmi2Phase::instantiated:
        case Fmi2Phase::initializationMode:
            *set = VariableSet::startValues;
            return true;
        case Fmi2Phase::stepComplete:
            *set = VariableSet::inputs;
            return true;
        // Terminated and error end here, so values can be written again only after fmi2ResetSlave
        // or fmi2SetState has brought back an earlier phase.
        default:
            return false;
    }
}

// Gets in initialisation mode see every variable as the initial equations
// would leave it, computed from what is written now: the standard names only
// the outputs and calculated parameters there, but masters (libcosim) read
// every variable they observe before the end of initialisation and give up on
// a refusal. Afterwards every variable (in the error state, for inspection).
bool gettableIn(Fmi2Phase phase, VariableSet* set) {
    switch (phase) {
        case Fmi2Phase::initializationMode:
        case Fmi2Phase::stepComplete:
        case Fmi2Phase::terminated:
        case Fmi2Phase::error:
            *set = VariableSet::all;
            return true;
        // Instantiated ends here: nothing has been initialised yet and no preview is computed
        // before initialisation mode, so there are no values to show.
        default:
            return false;
    }
}

const char* setName(VariableSet set) {
    switch (set) {
        case VariableSet::startValues:
            return "only parameters, start values and inputs may be set";
        case VariableSet::inputs:
            return "only inputs may be set";
        default:
            return "";
    }
}

// The list's first value reference outside the set, refused with its name.
bool withinSet(const Fmi2Instance* r, const char* function, const fmi2ValueReference vr[],
               std::size_t nvr, VariableSet set) {
    // The result is an index into vr, not a value reference, and nvr stands for "none outside".
    // With three references of which the second is outside the set, at is 1 and the message names
    // vr[1]; later offenders are not reported.
    const std::size_t at = firstOutsideSet(vr, nvr, set);
    if (at == nvr) {
        return true;
    }
    fmi2Refuse(r, "%s: %s (value reference %u) in the state %s: %s.", function,
               model::variableNames[vr[at]], vr[at], phaseName(phaseOf(r)), setName(set));
    return false;
}

// The preview of the initial equations on what is written now; it stays
// current until the next write.
SlaveInstance* previewed(Fmi2Instance* r) {
    // The preview is computed into r->preview, while the master's values stay in r->core for the
    // real initialisation in fmi2ExitInitialization. The flag lets a master read many variables in
    // separate calls at the cost of one computation. It holds only if whatever changes r->core or
    // the times in r->mode during or before initialisation clears it, as fmi2Setup,
    // fmi2EnterInitialization, fmi2SetReals, fmi2ResetSlave and fmi2SetState do. A new function
    // that writes either must do the same, or gets return outdated values.
    if (!r->previewCurrent) {
        instancePreviewInitialize(&r->preview, &r->core, r->mode.startTime,
                                  r->mode.stopTimeDefined, r->mode.stopTime);
        r->previewCurrent = true;
    }
    return &r->preview;
}

// The handle travels in the pointer value itself, so an fmi2FMUstate from this slave must never be
// dereferenced. It is looked up with snapshotFind through foundState, and a null state corresponds
// to the handle 0.
SnapshotHandle handleOf(fmi2FMUstate state) {
    return reinterpret_cast<SnapshotHandle>(state);
}

fmi2FMUstate stateOf(SnapshotHandle handle) {
    return reinterpret_cast<fmi2FMUstate>(handle);
}

// The instance's own live FMU state of the handle; any other is refused with
// its reason, another instance's with the way to move a state over.
SlaveSnapshot* foundState(const Fmi2Instance* r, const char* function, fmi2FMUstate state) {
    // Callers test only the returned pointer, so it starts as null and a fault has to leave it
    // that way. The refusal is already logged here, which is why callers return fmi2Error without
    // a message of their own.
    SlaveSnapshot* snapshot = nullptr;
    const SlaveFault fault = snapshotFind(&r->snapshots, handleOf(state), &snapshot);
    // A foreign state gets its own message because the master can still reach its goal by
    // serializing it in one instance and deserializing it in the other; the other faults are
    // reported with their plain text.
    if (fault == SlaveFault::stateForeign) {
        fmi2Refuse(r,
                   "%s: %s; to use the FMU state of another instance here, serialize it "
                   "there (fmi2SerializeFMUstate) and deserialize it here "
                   "(fmi2DeSerializeFMUstate).",
                   function, faultText(fault));
    } else if (fault != SlaveFault::none) {
        refused(r, function, fault);
    }
    return snapshot;
}

}  // namespace

fmi2Status fmi2DebugLogging(fmi2Component c, fmi2Boolean loggingOn, std::size_t nCategories,
                            const fmi2String categories[]) {
    // There is no phase check in this function, so logging can be switched in whatever state the
    // instance is in, the error state included.
    Fmi2Instance* r = fmi2Instance(c);
    if (r == nullptr) {
        return fmi2Error;
    }
    // An empty list means all categories: the whole mask is replaced, whatever was chosen before.
    // A list of names, by contrast, only adds to the mask or removes from it.
    if (nCategories == 0) {
        r->logCategories = loggingOn ? logAll : 0u;
        return fmi2OK;
    }
    if (categories == nullptr) {
        return fmi2Refuse(r, "fmi2SetDebugLogging: no category array for a list of them.");
    }
    // names and bits are parallel arrays: entry k of one belongs to entry k of the other, and the
    // loop bound 4 below is their common length. A new category needs all three changed together.
    static const char* const names[] = {"logStatusError", "logStatusDiscard", "logCalls",
                                        "logAll"};
    static const std::uint32_t bits[] = {logStatusError, logStatusDiscard, logCalls, logAll};
    std::uint32_t chosen = 0;
    for (std::size_t i = 0; i < nCategories; ++i) {
        std::uint32_t bit = 0;
        // A null entry skips the comparison and leaves bit at 0, so it is refused below just like
        // an unknown name, and strcmp is never handed a null pointer.
        for (std::size_t k = 0; k < 4 && categories[i] != nullptr; ++k) {
            bit = std::strcmp(categories[i], names[k]) == 0 ? bits[k] : bit;
        }
        // The mask is assigned only after the loop, so one bad name refuses the whole list: for
        // "logCalls" followed by an unknown name, logCalls is not switched on either.
        if (bit == 0) {
            return fmi2Refuse(r, "fmi2SetDebugLogging: unknown log category %s.",
                              categories[i] != nullptr ? categories[i] : "(null)");
        }
        chosen |= bit;
    }
    // With logStatusError active and "logCalls" given, switching on leaves both active; switching
    // "logCalls" off afterwards leaves logStatusError alone. Categories that are not named keep
    // their setting.
    r->logCategories = loggingOn ? (r->logCategories | chosen) : (r->logCategories & ~chosen);
    return fmi2OK;
}

// The tolerance is for error control, of which explicit Euler at a fixed
// 0.01 s has none.
fmi2Status fmi2Setup(fmi2Component c, fmi2Real startTime, fmi2Boolean stopTimeDefined,
                     fmi2Real stopTime) {
    Fmi2Instance* r = fmi2Instance(c);
    if (r == nullptr) {
        return fmi2Error;
    }
    if (!fmi2Allowed(r, "fmi2SetupExperiment", fmi2In)) {
        return fmi2Error;
    }
    // Both times are checked before either is stored, so a refused call leaves the earlier
    // experiment complete rather than half replaced.
    if (!std::isfinite(startTime)) {
        return fmi2Refuse(r, "fmi2SetupExperiment: the start time %g is not finite.", startTime);
    }
    const bool defined = stopTimeDefined != fmi2False;
    // A stop time that is not declared as defined is not checked: a master may pass NaN there, and
    // 0.0 is stored in its place below.
    if (defined && !std::isfinite(stopTime)) {
        return fmi2Refuse(r, "fmi2SetupExperiment: the stop time %g is not finite.", stopTime);
    }
    r->mode.startTime = startTime;
    r->mode.stopTimeDefined = defined;
    r->mode.stopTime = defined ? stopTime : 0.0;
    // The preview is computed with the start and stop time, so new ones make it outdated even when
    // no variable was written.
    r->previewCurrent = false;
    fmi2Log(r, fmi2OK, logCalls, "fmi2SetupExperiment: start %.17g, %s %.17g.", startTime,
            defined ? "stop" : "no stop time, not", stopTime);
    return fmi2OK;
}

fmi2Status fmi2EnterInitialization(fmi2Component c) {
    Fmi2Instance* r = fmi2Instance(c);
    if (r == nullptr) {
        return fmi2Error;
    }
    if (!fmi2Allowed(r, "fmi2EnterInitializationMode", fmi2In)) {
        return fmi2Error;
    }
    // No equation runs on entry. The first non-empty get computes the preview, and the real
    // initialisation waits for fmi2ExitInitialization, so the master can still change start values
    // in between.
    enter(r, Fmi2Phase::initializationMode);
    r->previewCurrent = false;
    fmi2Log(r, fmi2OK, logCalls, "fmi2EnterInitializationMode: now in initializationMode.");
    return fmi2OK;
}

// The initialisation FMI 1.0 runs in fmiInitializeSlave, on whatever the
// master wrote before and during initialisation mode.
fmi2Status fmi2ExitInitialization(fmi2Component c) {
    Fmi2Instance* r = fmi2Instance(c);
    if (r == nullptr) {
        return fmi2Error;
    }
    if (!fmi2Allowed(r, "fmi2ExitInitializationMode", fmi2Im)) {
        return fmi2Error;
    }
    // This works on r->core and does not reuse the preview, even a current one. The preview flag
    // needs no clearing here, because gets read r->core once the phase is no longer
    // initializationMode, and the ways back into that phase clear it.
    const SlaveFault fault = instanceInitialize(&r->core, r->mode.startTime,
                                                r->mode.stopTimeDefined, r->mode.stopTime);
    if (fault != SlaveFault::none) {
        // A failed initialisation is not a plain refusal: the phase moves to error, so the call
        // cannot simply be repeated with better start values. The master first has to reset or
        // restore an FMU state.
        enter(r, Fmi2Phase::error);
        return fmi2Refuse(r, "fmi2ExitInitializationMode: %s.", faultText(fault));
    }
    enter(r, Fmi2Phase::stepComplete);
    fmi2Log(r, fmi2OK, logCalls, "fmi2ExitInitializationMode: the clock at %.17g.",
            r->core.time);
    return fmi2OK;
}

fmi2Status fmi2TerminateSlave(fmi2Component c) {
    Fmi2Instance* r = fmi2Instance(c);
    if (r == nullptr) {
        return fmi2Error;
    }
    if (!fmi2Allowed(r, "fmi2Terminate", fmi2Sc)) {
        return fmi2Error;
    }
    // The phase becomes terminated only after the core has terminated without a fault; otherwise
    // the instance goes to the error state, where values can still be read.
    const SlaveFault fault = instanceTerminate(&r->core);
    if (fault != SlaveFault::none) {
        enter(r, Fmi2Phase::error);
        return fmi2Refuse(r, "fmi2Terminate: %s.", faultText(fault));
    }
    enter(r, Fmi2Phase::terminated);
    fmi2Log(r, fmi2OK, logCalls, "fmi2Terminate: now terminated at %.17g.", r->core.time);
    return fmi2OK;
}

// FMI 2.0's reset forgets everything the master wrote; FMU states it still
// holds stay valid.
fmi2Status fmi2ResetSlave(fmi2Component c) {
    Fmi2Instance* r = fmi2Instance(c);
    if (r == nullptr) {
        return fmi2Error;
    }
    // No phase check comes before this, which makes the reset a way out of the error state. The
    // log categories in the record are not touched.
    instanceResetToInstantiated(&r->core);
    // The mode is replaced as a whole, so the experiment is forgotten along with the phase: no
    // stop time, and both times back at 0. A master that wants other times has to call
    // fmi2SetupExperiment again.
    r->mode = SlaveMode{static_cast<std::uint32_t>(Fmi2Phase::instantiated), false, 0.0, 0.0};
    r->previewCurrent = false;
    fmi2Log(r, fmi2OK, logCalls, "fmi2Reset: back to instantiated.");
    return fmi2OK;
}

// The communication point and step must be finite and the step positive,
// the point on the clock (within timeTolerance) and the end ahead of it; a
// refused step changes nothing. A step that fails on the way (the stop time,
// the clock) leaves the instance in the error state.
fmi2Status fmi2Step(fmi2Component c, fmi2Real currentCommunicationPoint,
                    fmi2Real communicationStepSize) {
    Fmi2Instance* r = fmi2Instance(c);
    if (r == nullptr) {
        return fmi2Error;
    }
    if (!fmi2Allowed(r, "fmi2DoStep", fmi2Sc)) {
        return fmi2Error;
    }
    // The comparison is written as a negated "greater than", so 0, negative sizes and NaN all fail
    // it. Infinite values need the isfinite tests, since infinity is above 0.
    if (!std::isfinite(currentCommunicationPoint) || !std::isfinite(communicationStepSize) ||
        !(communicationStepSize > 0.0)) {
        return fmi2Refuse(r,
                          "fmi2DoStep: the communication point %g and step size %g must be "
                          "finite, the step size above 0.",
                          currentCommunicationPoint, communicationStepSize);
    }
    // This only examines the arguments. The two faults picked out below get messages showing the
    // numbers involved; they return before instanceDoStep runs, so the clock and the phase stay as
    // they were.
    const SlaveFault rule =
        instanceStepFault(&r->core, currentCommunicationPoint, communicationStepSize);
    if (rule == SlaveFault::pointOffClock) {
        return fmi2Refuse(r,
                          "fmi2DoStep: the communication point %.17g is not the clock %.17g; "
                          "steps follow one another from the clock.",
                          currentCommunicationPoint, r->core.time);
    }
    // The end is the point plus the step size. As the point may lie slightly off the clock, a tiny
    // positive step can still end no later than the clock: with the clock at 1.0, a point just
    // below it and a step smaller than that gap end before 1.0.
    if (rule == SlaveFault::noProgress) {
        return fmi2Refuse(r,
                          "fmi2DoStep: the step from %.17g by %.17g ends at %.17g, the clock "
                          "being %.17g: it makes no progress.",
                          currentCommunicationPoint, communicationStepSize,
                          currentCommunicationPoint + communicationStepSize, r->core.time);
    }
    const SlaveFault fault =
        instanceDoStep(&r->core, currentCommunicationPoint, communicationStepSize);
    // This fault is the exception among those of instanceDoStep: it is reported as a refusal and
    // the phase stays, so the master can try another step. The remaining faults below end the run
    // in the error state.
    if (fault == SlaveFault::endUnreachable) {
        return refused(r, "fmi2DoStep", fault);
    }
    if (fault != SlaveFault::none) {
        enter(r, Fmi2Phase::error);
        // The clock is read after the failed step, so the message shows the time the core holds
        // now, not the communication point the master asked for.
        return fmi2Refuse(r, "fmi2DoStep: %s (the clock at %.17g); now in the state error.",
                          faultText(fault), r->core.time);
    }
    fmi2Log(r, fmi2OK, logCalls, "fmi2DoStep: from %.17g by %.17g, the clock at %.17g.",
            currentCommunicationPoint, communicationStepSize, r->core.time);
    return fmi2OK;
}

fmi2Status fmi2GetReals(fmi2Component c, const fmi2ValueReference vr[], std::size_t nvr,
                        fmi2Real value[]) {
    Fmi2Instance* r = fmi2Instance(c);
    if (r == nullptr) {
        return fmi2Error;
    }
    // The initial value only gives the variable a defined content; gettableIn overwrites it
    // whenever it returns true.
    VariableSet set = VariableSet::all;
    if (!gettableIn(phaseOf(r), &set)) {
        return fmi2Refuse(r, "fmi2GetReal is not allowed in the state %s.",
                          phaseName(phaseOf(r)));
    }
    if (!withinSet(r, "fmi2GetReal", vr, nvr, set)) {
        return fmi2Error;
    }
    // Only initialisation mode reads from the preview, because r->core then holds what was written
    // but not yet what the initial equations make of it. An empty list skips the preview, since
    // there is nothing to read from it.
    SlaveInstance* source = phaseOf(r) == Fmi2Phase::initializationMode && nvr > 0
                                ? previewed(r)
                                : &r->core;
    const SlaveFault fault = instanceGetReal(source, vr, nvr, value);
    return fault == SlaveFault::none ? fmi2OK : refused(r, "fmi2GetReal", fault);
}

fmi2Status fmi2SetReals(fmi2Component c, const fmi2ValueReference vr[], std::size_t nvr,
                        const fmi2Real value[]) {
    Fmi2Instance* r = fmi2Instance(c);
    if (r == nullptr) {
        return fmi2Error;
    }
    VariableSet set = VariableSet::all;
    if (!settableIn(phaseOf(r), &set)) {
        return fmi2Refuse(r, "fmi2SetReal is not allowed in the state %s.",
                          phaseName(phaseOf(r)));
    }
    // The whole list is checked before anything is written, so a list with one forbidden variable
    // changes none of the others.
    if (!withinSet(r, "fmi2SetReal", vr, nvr, set)) {
        return fmi2Error;
    }
    std::size_t at = 0;
    // On a value that is not finite, at receives its index in the list, which the message below
    // uses to name the variable, its reference and the value given.
    const SlaveFault fault = instanceSetFiniteReal(&r->core, vr, nvr, value, &at);
    // A master that went on after a value it did not mean would run on
    // inputs it did not mean: nothing is set, and the instance enters the
    // error state, from which fmi2Reset or fmi2SetFMUstate lead out.
    if (fault == SlaveFault::nonFinite) {
        enter(r, Fmi2Phase::error);
        return fmi2Refuse(r,
                          "fmi2SetReal: %s (value reference %u) is given %g, not a finite "
                          "value; nothing is set; now in the state error.",
                          model::variableNames[vr[at]], vr[at], value[at]);
    }
    if (fault != SlaveFault::none) {
        return refused(r, "fmi2SetReal", fault);
    }
    // A successful set of at least one value makes the preview outdated, while an empty one leaves
    // the flag as it is. In initialisation mode, a get, an empty set and another get compute the
    // preview once; with one value set in between they compute it twice.
    r->previewCurrent = r->previewCurrent && nvr == 0;
    return fmi2OK;
}

fmi2Status fmi2NoValues(fmi2Component c, const char* function, bool set, std::size_t nvr) {
    Fmi2Instance* r = fmi2Instance(c);
    if (r == nullptr) {
        return fmi2Error;
    }
    // The set is required by the two functions but not used: with no variables of these types,
    // only whether the phase allows the access matters. An fmi2SetInteger with an empty list thus
    // succeeds in instantiated, while fmi2GetInteger with the same list is refused there.
    VariableSet any = VariableSet::all;
    if (set ? !settableIn(phaseOf(r), &any) : !gettableIn(phaseOf(r), &any)) {
        return fmi2Refuse(r, "%s is not allowed in the state %s.", function,
                          phaseName(phaseOf(r)));
    }
    // An empty list is accepted, so masters that call the functions for every type without
    // checking the count first do not fail on this model.
    if (nvr != 0) {
        return fmi2Refuse(r, "%s: the model has no variables of this type.", function);
    }
    return fmi2OK;
}

// ---- FMU states

fmi2Status fmi2GetState(fmi2Component c, fmi2FMUstate* state) {
    Fmi2Instance* r = fmi2Instance(c);
    if (r == nullptr) {
        return fmi2Error;
    }
    if (state == nullptr) {
        return fmi2Refuse(r, "fmi2GetFMUstate: no place for the FMU state.");
    }
    // A state of its own given back is overwritten in place.
    SlaveSnapshot* snapshot = nullptr;
    // The incoming value of *state is read, so the master must pass either null, to have a state
    // made, or a state it got from this instance. An uninitialised variable is not a valid
    // argument.
    SnapshotHandle handle = handleOf(*state);
    if (handle != 0) {
        snapshot = foundState(r, "fmi2GetFMUstate", *state);
        if (snapshot == nullptr) {
            return fmi2Error;
        }
    } else {
        // Only a null state takes a new snapshot, which the master then owns until it calls
        // fmi2FreeFMUstate. If creation fails, *state is left as it was.
        const SlaveFault fault = snapshotCreate(&r->core, &r->snapshots, &handle, &snapshot);
        if (fault != SlaveFault::none) {
            return refused(r, "fmi2GetFMUstate", fault);
        }
    }
    // The mode is stored beside the core, so phase, start time and stop time come back together
    // with the values when the state is restored.
    snapshotTake(snapshot, &r->core, r->mode);
    *state = stateOf(handle);
    fmi2Log(r, fmi2OK, logCalls, "fmi2GetFMUstate: %s at %.17g.", phaseName(phaseOf(r)),
            r->core.time);
    return fmi2OK;
}

fmi2Status fmi2SetState(fmi2Component c, fmi2FMUstate state) {
    Fmi2Instance* r = fmi2Instance(c);
    if (r == nullptr) {
        return fmi2Error;
    }
    // No phase check is made, so a state can be restored from the error or terminated phase as
    // well. The snapshot is only read and stays alive, so one state can be restored repeatedly,
    // for example to repeat a step with different inputs.
    const SlaveSnapshot* snapshot = foundState(r, "fmi2SetFMUstate", state);
    if (snapshot == nullptr) {
        return fmi2Error;
    }
    snapshotRestore(&r->core, snapshot);
    r->mode = snapshot->mode;
    // Both the core and the mode have just been replaced. If the restored phase is
    // initializationMode, a preview from before would show the values that were current before the
    // restore.
    r->previewCurrent = false;
    fmi2Log(r, fmi2OK, logCalls, "fmi2SetFMUstate: back in %s at %.17g.", phaseName(phaseOf(r)),
            r->core.time);
    return fmi2OK;
}

fmi2Status fmi2FreeState(fmi2Component c, fmi2FMUstate* state) {
    Fmi2Instance* r = fmi2Instance(c);
    if (r == nullptr) {
        return fmi2Error;
    }
    if (state == nullptr) {
        return fmi2Refuse(r, "fmi2FreeFMUstate: no FMU state given.");
    }
    // Freeing a null state succeeds and does nothing. Since a successful free sets *state to null,
    // freeing through the same variable twice is harmless; a second copy of the handle is not
    // cleared and must not be used again.
    if (*state == nullptr) {
        return fmi2OK;
    }
    if (foundState(r, "fmi2FreeFMUstate", *state) == nullptr) {
        return fmi2Error;
    }
    snapshotFree(&r->core, &r->snapshots, handleOf(*state));
    *state = nullptr;
    return fmi2OK;
}

fmi2Status fmi2StateSize(fmi2Component c, fmi2FMUstate state, std::size_t* size) {
    Fmi2Instance* r = fmi2Instance(c);
    if (r == nullptr) {
        return fmi2Error;
    }
    // The state is looked up only to refuse one that is not valid here. The size itself depends on
    // the identity alone, so it is the same for every state of this model.
    if (foundState(r, "fmi2SerializedFMUstateSize", state) == nullptr) {
        return fmi2Error;
    }
    if (size == nullptr) {
        return fmi2Refuse(r, "fmi2SerializedFMUstateSize: no place for the size.");
    }
    *size = snapshotSerializedSize(identity);
    return fmi2OK;
}

fmi2Status fmi2SerializeState(fmi2Component c, fmi2FMUstate state, fmi2Byte bytes[],
                              std::size_t size) {
    Fmi2Instance* r = fmi2Instance(c);
    if (r == nullptr) {
        return fmi2Error;
    }
    const SlaveSnapshot* snapshot = foundState(r, "fmi2SerializeFMUstate", state);
    if (snapshot == nullptr) {
        return fmi2Error;
    }
    // The buffer belongs to the master, and size is its length in bytes; fmi2StateSize gives the
    // length to provide.
    const SlaveFault fault = snapshotSerialize(snapshot, identity,
                                               reinterpret_cast<std::uint8_t*>(bytes), size);
    return fault == SlaveFault::none ? fmi2OK : refused(r, "fmi2SerializeFMUstate", fault);
}

fmi2Status fmi2DeserializeState(fmi2Component c, const fmi2Byte bytes[], std::size_t size,
                                fmi2FMUstate* state) {
    Fmi2Instance* r = fmi2Instance(c);
    if (r == nullptr) {
        return fmi2Error;
    }
    if (state == nullptr) {
        return fmi2Refuse(r, "fmi2DeSerializeFMUstate: no place for the FMU state.");
    }
    // The new snapshot is registered with this instance, so it passes foundState here even if the
    // bytes came from another one. *state is written only on success, its earlier value is not
    // read, and the instance itself does not change until the master calls fmi2SetFMUstate.
    SnapshotHandle made = 0;
    const SlaveFault fault =
        snapshotDeserialize(&r->core, &r->snapshots, identity,
                            reinterpret_cast<const std::uint8_t*>(bytes), size, &made);
    if (fault != SlaveFault::none) {
        return refused(r, "fmi2DeSerializeFMUstate", fault);
    }
    *state = stateOf(made);
    return fmi2OK;
}

// ---- what the slave does not provide, and the status queries

fmi2Status fmi2Unsupported(fmi2Component c, const char* function, unsigned states,
                           const char* reason) {
    Fmi2Instance* r = fmi2Instance(c);
    if (r == nullptr) {
        return fmi2Error;
    }
    // The state is checked before the reason is given, so a call made at the wrong time is
    // reported as such. In an allowed state the call still does not succeed.
    if (!fmi2Allowed(r, function, states)) {
        return fmi2Error;
    }
    return fmi2Refuse(r, "%s: %s.", function, reason);
}

namespace {

// The states that may ask for a status, and the one kind each query answers.
Fmi2Instance* statusQuery(fmi2Component c, const char* function, fmi2StatusKind kind,
                          fmi2StatusKind answered, const void* value, fmi2Status* refusal) {
    // Null means the query was refused and already logged, with *refusal holding the status to
    // return, which is fmi2Error on every path. A non-null result means that kind and value have
    // been checked, so callers may write through value without testing it again.
    Fmi2Instance* r = fmi2Instance(c);
    *refusal = fmi2Error;
    if (r == nullptr || !fmi2Allowed(r, function, fmi2Sc | fmi2Te)) {
        return nullptr;
    }
    if (kind != answered) {
        fmi2Refuse(r, "%s: the status kind %d is not one this function answers.", function,
                   static_cast<int>(kind));
        return nullptr;
    }
    if (value == nullptr) {
        fmi2Refuse(r, "%s: no place for the value.", function);
        return nullptr;
    }
    return r;
}

// A discard is not an error: it is logged in its own category and the phase stays, so the master
// can carry on after it.
fmi2Status discarded(const Fmi2Instance* r, const char* function, const char* reason) {
    fmi2Log(r, fmi2Discard, logStatusDiscard, "%s: %s.", function, reason);
    return fmi2Discard;
}

}  // namespace

fmi2Status fmi2StepStatus(fmi2Component c, fmi2StatusKind kind, fmi2Status* value) {
    fmi2Status refusal = fmi2Error;
    // Even the accepted kind ends in a discard without writing *value, because fmi2Step finishes
    // its work before returning and leaves no pending status to report.
    const Fmi2Instance* r =
        statusQuery(c, "fmi2GetStatus", kind, fmi2DoStepStatus, value, &refusal);
    return r == nullptr ? refusal
                        : discarded(r, "fmi2GetStatus", "no step runs asynchronously");
}

fmi2Status fmi2RealStatus(fmi2Component c, fmi2StatusKind kind, fmi2Real* value) {
    fmi2Status refusal = fmi2Error;
    // The last successful time is simply the core's clock, so after fmi2Terminate the query still
    // gives the time at which the run ended.
    const Fmi2Instance* r =
        statusQuery(c, "fmi2GetRealStatus", kind, fmi2LastSuccessfulTime, value, &refusal);
    if (r == nullptr) {
        return refusal;
    }
    *value = r->core.time;
    return fmi2OK;
}

fmi2Status fmi2IntegerStatus(fmi2Component c, fmi2StatusKind kind, fmi2Integer* value) {
    Fmi2Instance* r = fmi2Instance(c);
    // Only the state is checked, not through statusQuery, because no kind could be the answered
    // one. A null value is accepted here, as nothing is written to it.
    if (r == nullptr || !fmi2Allowed(r, "fmi2GetIntegerStatus", fmi2Sc | fmi2Te)) {
        return fmi2Error;
    }
    (void)kind;
    (void)value;
    return discarded(r, "fmi2GetIntegerStatus", "no status kind has an integer value");
}

fmi2Status fmi2BooleanStatus(fmi2Component c, fmi2StatusKind kind, fmi2Boolean* value) {
    fmi2Status refusal = fmi2Error;
    const Fmi2Instance* r =
        statusQuery(c, "fmi2GetBooleanStatus", kind, fmi2Terminated, value, &refusal);
    if (r == nullptr) {
        return refusal;
    }
    *value = fmi2False;  // the slave never asks to end the simulation
    return fmi2OK;
}

fmi2Status fmi2StringStatus(fmi2Component c, fmi2StatusKind kind, fmi2String* value) {
    fmi2Status refusal = fmi2Error;
    // As in fmi2StepStatus, the right kind is discarded and *value stays unwritten, so the master
    // must not read the string after this call.
    const Fmi2Instance* r =
        statusQuery(c, "fmi2GetStringStatus", kind, fmi2PendingStatus, value, &refusal);
    return r == nullptr ? refusal
                        : discarded(r, "fmi2GetStringStatus", "no step is pending");
}
