#pragma once

struct SlaveInstance;

// Parameter defaults, zero initial values copied to the states, all views bound.
// Runs once, as the last step of instantiation, on a zeroed record whose base
// pointers are set.
void modelSetup(SlaveInstance* instance);
