/*
 * Both equation functions return at once, leaving the instance untouched.
 */
#include "observer/observer.h"

#include "fmi/slave_instance.h"

void modelDynamicEquations(SlaveInstance* /*instance*/) {}

void modelOutputEquations(SlaveInstance* /*instance*/) {}
