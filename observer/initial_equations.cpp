/*
 * The initial equations compute nothing and leave the instance unchanged.
 */
#include "observer/observer.h"

#include "fmi/slave_instance.h"

void modelInitialEquations(SlaveInstance* /*instance*/) {}
