/* The demo system stepped from plain C, for any platform: the vessel FMU's
 * library and the FMI 2.0 observer's, loaded with the platform's loader,
 * stepped together with the calls, the communication points and the
 * initial exchange of quaystone.lockstep (libcosim's), and every point's
 * observer outputs printed as the bits of the doubles, one line per point.
 *
 *   lockstep_driver VESSEL_LIBRARY VESSEL_GUID OBSERVER_LIBRARY OBSERVER_GUID
 *                   STEPS SEED INPUT_REFS(6) OUTPUT_REFS(6)
 *
 * The FMI 2.0 types and callbacks are this file's own declarations of the
 * standard's C signatures. */

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

/* Drives two FMI 2.0 slaves through tables of function pointers: both are initialised together,
   then stepped over the same intervals, with the vessel's outputs feeding the observer's inputs
   and nothing flowing back. Statuses pass through check, which ends the process on anything above
   a warning, so the code after a call can rely on its success. One callbacks struct in main serves
   both instances and has to outlive them. Standard output gets one line of observer outputs after
   initialisation and one per step; errors go to stderr. */
typedef void *Component;
typedef unsigned int ValueReference;
typedef void (*Logger)(void *, const char *, int, const char *, const char *, ...);
/* The libraries read this struct by layout, so the order and types of the fields must stay those
   of the standard. */
typedef struct {
    Logger logger;
    void *(*allocate)(size_t, size_t);
    void (*release)(void *);
    void (*step_finished)(void *, int);
    void *environment;
} Callbacks;

/* The looked-up addresses are cast to these types, so the compiler cannot notice a signature that
   differs from the library's. */
typedef Component (*Instantiate)(const char *, int, const char *, const char *,
                                 const Callbacks *, int, int);
typedef int (*Setup)(Component, int, double, double, int, double);
typedef int (*Mode)(Component);
typedef int (*GetReal)(Component, const ValueReference *, size_t, double *);
typedef int (*SetReal)(Component, const ValueReference *, size_t, const double *);
typedef int (*SetInteger)(Component, const ValueReference *, size_t, const int *);
typedef int (*DoStep)(Component, double, double, int);
typedef void (*FreeInstance)(Component);

typedef struct {
    Instantiate instantiate;
    Setup setup;
    Mode enter, leave, terminate;
    GetReal get;
    SetReal set;
    SetInteger set_integer;
    DoStep step;
    FreeInstance free_instance;
} Functions;

enum { WARNING = 1, CO_SIMULATION = 1, SETTLING_ROUNDS = 10, SEED_REFERENCE = 64 };
/* controlForce[1..3], measuredPosition[1..3]: the vessel's first outputs. */
static const ValueReference vessel_outputs[6] = {46, 47, 48, 49, 50, 51};

/* The message is printed as it comes, not used as a format, so the variable arguments stay unread. */
static void logger(void *environment, const char *instance, int status, const char *category,
                   const char *message, ...)
{
    (void)environment;
    (void)category;
    if (status > WARNING)
        fprintf(stderr, "%s: %s\n", instance, message);
}

/* FMI 2.0 asks for zeroed memory here, hence calloc; free is its partner in the callbacks. */
static void *allocate(size_t count, size_t size)
{
    return calloc(count, size);
}

/* Exits with code 2 on a missing name, so load never hands out a null function pointer. */
static void *symbol(void *library, const char *name)
{
#ifdef _WIN32
    void *found = (void *)GetProcAddress((HMODULE)library, name);
#else
    void *found = dlsym(library, name);
#endif
    if (found == NULL) {
        fprintf(stderr, "no %s\n", name);
        exit(2);
    }
    return found;
}

/* The library handle is not kept: the library stays loaded until the process ends, and the
   returned pointers depend on that. */
static Functions load(const char *path)
{
#ifdef _WIN32
    void *library = (void *)LoadLibraryA(path);
#else
    /* Both libraries export the same fmi2 names; RTLD_LOCAL keeps the symbols of one from serving
       to resolve those of the other. */
    void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
    if (library == NULL) {
        fprintf(stderr, "cannot load %s\n", path);
        exit(2);
    }
    Functions f;
    f.instantiate = (Instantiate)symbol(library, "fmi2Instantiate");
    f.setup = (Setup)symbol(library, "fmi2SetupExperiment");
    f.enter = (Mode)symbol(library, "fmi2EnterInitializationMode");
    f.leave = (Mode)symbol(library, "fmi2ExitInitializationMode");
    f.terminate = (Mode)symbol(library, "fmi2Terminate");
    f.get = (GetReal)symbol(library, "fmi2GetReal");
    f.set = (SetReal)symbol(library, "fmi2SetReal");
    f.set_integer = (SetInteger)symbol(library, "fmi2SetInteger");
    f.step = (DoStep)symbol(library, "fmi2DoStep");
    f.free_instance = (FreeInstance)symbol(library, "fmi2FreeInstance");
    return f;
}

/* Statuses 0 and 1 pass; from 2 up the process exits with code 1, without freeing the instances. */
static void check(int status, const char *what, long k)
{
    if (status > WARNING) {
        fprintf(stderr, "%s failed at step %ld with status %d\n", what, k, status);
        exit(1);
    }
}

static void print_bits(const double *values, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        uint64_t bits;
        memcpy(&bits, &values[i], sizeof bits);
        /* Printed as two 32-bit halves because unsigned long has only 32 bits on Windows; 1.0
           gives 3ff0000000000000. */
        printf("%s%08lx%08lx", i ? " " : "", (unsigned long)(bits >> 32),
               (unsigned long)(bits & 0xffffffffu));
    }
    printf("\n");
}

/* Point k of libcosim's clock: k steps of 100,000,000 ns, in seconds. */
static double point(long k)
{
    /* The product is an exact integer and only the division rounds, so no error builds up over the
       steps. The cast comes first because long may have 32 bits, which k = 22 would already
       overflow. */
    return (double)((int64_t)k * 100000000) / 1e9;
}

int main(int argc, char **argv)
{
    /* The program name, six single arguments and two groups of six references: inputs from
       argv[7], outputs from argv[13]. */
    if (argc != 19) {
        fprintf(stderr, "usage: %s VESSEL GUID OBSERVER GUID STEPS SEED INPUTS(6) OUTPUTS(6)\n",
                argv[0]);
        return 2;
    }
    Functions vf = load(argv[1]), of = load(argv[3]);
    long steps = strtol(argv[5], NULL, 10);
    int seed = (int)strtol(argv[6], NULL, 10);
    ValueReference inputs[6], outputs[6];
    for (int i = 0; i < 6; ++i) {
        inputs[i] = (ValueReference)strtoul(argv[7 + i], NULL, 10);
        outputs[i] = (ValueReference)strtoul(argv[13 + i], NULL, 10);
    }
    Callbacks callbacks = {logger, allocate, free, NULL, NULL};
    Component vessel = vf.instantiate("vessel", CO_SIMULATION, argv[2], "file:///", &callbacks,
                                      0, 0);
    /* A null instance carries no status, so it is turned into 3, which check treats as fatal. */
    check(vessel == NULL ? 3 : 0, "the vessel's instantiation", 0);
    check(vf.setup(vessel, 0, 0.0, 0.0, 0, 0.0), "the vessel's setup", 0);
    Component observer = of.instantiate("observer", CO_SIMULATION, argv[4], "file:///",
                                        &callbacks, 0, 0);
    check(observer == NULL ? 3 : 0, "the observer's instantiation", 0);
    check(of.setup(observer, 0, 0.0, 0.0, 0, 0.0), "the observer's setup", 0);
    const ValueReference seed_reference = SEED_REFERENCE;
    check(vf.set_integer(vessel, &seed_reference, 1, &seed), "the seed", 0);
    check(vf.enter(vessel), "the vessel's initialisation", 0);
    check(of.enter(observer), "the observer's initialisation", 0);

    /* The exchange in initialisation mode, until the values settle. */
    double exchanged[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}, seen[6];
    int round = 0;
    for (; round < SETTLING_ROUNDS; ++round) {
        check(vf.get(vessel, vessel_outputs, 6, seen), "the vessel's first outputs", 0);
        int same = 1;
        for (int i = 0; i < 6; ++i)
            same = same && seen[i] == exchanged[i];
        if (same)
            break;
        memcpy(exchanged, seen, sizeof seen);
        check(of.set(observer, inputs, 6, exchanged), "the observer's first inputs", 0);
    }
    /* The loop leaves round at SETTLING_ROUNDS only when no round broke out of it. */
    check(round == SETTLING_ROUNDS ? 3 : 0, "the exchange", 0);
    check(vf.leave(vessel), "the vessel's initialisation", 0);
    check(of.leave(observer), "the observer's initialisation", 0);

    double into_observer[6], estimate[6];
    check(vf.get(vessel, vessel_outputs, 6, into_observer), "the vessel's outputs", 0);
    check(of.get(observer, outputs, 6, estimate), "the observer's outputs", 0);
    print_bits(estimate, 6);
    for (long k = 0; k < steps; ++k) {
        /* The step is the difference of two rounded points, not a fixed 0.1: for k = 2 it is 0.3 -
           0.2, slightly below 0.1. */
        double t = point(k), h = point(k + 1) - t;
        /* The observer gets the vessel's outputs at t, read before the vessel moves on; setting
           them after the vessel's step would change every printed estimate. */
        check(of.set(observer, inputs, 6, into_observer), "the observer's inputs", k);
        check(vf.step(vessel, t, h, 1), "the vessel's step", k);
        check(of.step(observer, t, h, 1), "the observer's step", k);
        check(vf.get(vessel, vessel_outputs, 6, into_observer), "the vessel's outputs", k);
        check(of.get(observer, outputs, 6, estimate), "the observer's outputs", k);
        print_bits(estimate, 6);
    }
    check(vf.terminate(vessel), "the vessel's end", steps);
    check(of.terminate(observer), "the observer's end", steps);
    vf.free_instance(vessel);
    of.free_instance(observer);
    return 0;
}
