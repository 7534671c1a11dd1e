// The FMI 3.0 table of calls (src/fmi/fmi3/calls.h) against the standard's
// table of the functions allowed in each state, as the FMI notes give it
// (FMI 3.0 co-simulation without event mode). The FMU has the states
// instantiated, initialization mode, step mode and terminated; intermediate
// update mode exists only inside a callback it never calls.
#include <gtest/gtest.h>

#include "fmi/fmi3/calls.h"
#include "tests/support/call_table.h"

namespace {

using calltable::NotesRow;

// Columns: In, IM, SM, IU, T. Of the types the FMU has variables of Float64
// alone; the get and set of the others accept a list of none in every state.
const std::vector<NotesRow> notes = {
    {"GetVersion", {"x", "x", "x", "x", "x (also before instantiation)"}},
    {"SetDebugLogging, Reset, FreeInstance", {"x", "x", "x", "", "x"}},
    {"GetFMUState, SetFMUState, FreeFMUState, SerializedFMUStateSize, SerializeFMUState, "
     "DeserializeFMUState",
     {"x", "x", "x", "", "x"}},
    {"EnterInitializationMode", {"x", "", "", "", ""}},
    {"EnterConfigurationMode", {"x", "", "(tunable structural parameters only)", "", ""}},
    {"ExitInitializationMode", {"", "x", "", "", ""}},
    {"Set{Float64}", {"a", "b", "c", "d", ""}},
    {"Get{Float64}", {"(unconfirmed)", "x", "x", "e", "x"}},
    {"DoStep", {"", "", "x", "", ""}},
    {"GetOutputDerivatives", {"", "", "x", "e", "x"}},
    {"GetDirectionalDerivative, GetAdjointDerivative", {"", "x", "x", "", "x"}},
    {"Terminate", {"", "", "x", "", ""}},
    {"EnterEventMode, EnterStepMode, UpdateDiscreteStates", {"", "", "", "", ""}},
};

TEST(Fmi3CallTable, HoldsAgainstTheStandardsTableOfAllowedCalls) {
    // The columns of instantiated, initialization mode, step mode and
    // terminated, in the order of Fmi3Mode. Configuration mode needs
    // structural parameters, the derivatives their capability flags, and the
    // event functions event mode: the FMU has none of them, and refuses those
    // calls with their reason in every state.
    calltable::holdAgainstNotes(
        quaystone::fmi3Calls, notes, {0, 1, 2, 4}, "fmi3",
        {"fmi3EnterConfigurationMode", "fmi3GetOutputDerivatives", "fmi3GetDirectionalDerivative",
         "fmi3GetAdjointDerivative", "fmi3EnterEventMode", "fmi3EnterStepMode",
         "fmi3UpdateDiscreteStates"});
}

}  // namespace
