// The FMI 2.0 table of calls (src/fmi/fmi2/calls.h) against the standard's
// table of the functions allowed in each state, as the FMI notes give it
// (FMI 2.0 co-simulation, allowed calls per state). The slave has the states
// instantiated, initializationMode, stepComplete, terminated and error; it
// never has a step in progress, failed or cancelled, nor a fatal one.
#include <gtest/gtest.h>

#include "fmi/fmi2/calls.h"
#include "tests/support/call_table.h"

namespace {

using calltable::NotesRow;

// Columns: St (before instantiation), In, IM, SC, SP, SF, SX, T, E, F.
const std::vector<NotesRow> notes = {
    {"GetTypesPlatform, GetVersion", {"x", "x", "x", "x", "x", "x", "x", "x", "x", ""}},
    {"SetDebugLogging", {"", "x", "x", "x", "x", "x", "x", "x", "x", ""}},
    {"Instantiate", {"x", "", "", "", "", "", "", "", "", ""}},
    {"FreeInstance", {"", "x", "x", "x", "", "x", "x", "x", "x", ""}},
    {"SetupExperiment", {"", "x", "", "", "", "", "", "", "", ""}},
    {"EnterInitializationMode", {"", "x", "", "", "", "", "", "", "", ""}},
    {"ExitInitializationMode", {"", "", "x", "", "", "", "", "", "", ""}},
    {"Terminate", {"", "", "", "x", "", "x", "", "", "", ""}},
    {"Reset", {"", "x", "x", "x", "", "x", "x", "x", "x", ""}},
    {"Get{Real,Integer,Boolean,String}", {"", "", "2", "x", "", "8", "7", "x", "7", ""}},
    {"Set{Real,Integer,Boolean,String}", {"", "1", "3", "6", "", "", "", "", "", ""}},
    {"GetFMUstate", {"", "x", "x", "x", "", "8", "7", "x", "7", ""}},
    {"SetFMUstate, FreeFMUstate, SerializedFMUstateSize, SerializeFMUstate, DeSerializeFMUstate",
     {"", "x", "x", "x", "", "x", "x", "x", "x", ""}},
    {"GetDirectionalDerivative", {"", "", "x", "x", "", "8", "7", "x", "7", ""}},
    {"SetRealInputDerivatives", {"", "x", "x", "x", "", "", "", "", "", ""}},
    {"GetRealOutputDerivatives", {"", "", "", "x", "", "8", "x", "x", "7", ""}},
    {"DoStep", {"", "", "", "x", "", "", "", "", "", ""}},
    {"CancelStep", {"", "", "", "", "x", "", "", "", "", ""}},
    {"GetStatus, Get{Real,Integer,Boolean,String}Status", {"", "", "", "x", "x", "x", "", "x", "", ""}},
};

TEST(Fmi2CallTable, HoldsAgainstTheStandardsTableOfAllowedCalls) {
    // The columns of instantiated, initializationMode, stepComplete,
    // terminated and error, in the order of Fmi2Phase.
    calltable::holdAgainstNotes(quaystone::fmi2Calls, notes, {1, 2, 3, 7, 8}, "fmi2", {});
}

}  // namespace
