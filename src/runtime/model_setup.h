#pragma once

namespace quaystone {

struct SlaveInstance;

// Base pointers and views bound, parameter defaults, zero initial values
// copied to the states. Runs once, as the last step of instantiation, on a
// zeroed record.
void modelSetup(SlaveInstance* instance);

}  // namespace quaystone
