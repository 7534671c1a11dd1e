/* The step loop of a run in compiled code: the FMU's shared library loaded
 * here (dlopen, LoadLibrary on Windows), its set, step and get functions
 * called for every communication step with pointers into the run's arrays.
 *
 * The Python side instantiates and initialises the FMU through FMPy (the
 * same library, so the same instance), lays out the value references and
 * the values of every step, and hands them over; this loop makes for each
 * step k exactly the calls the plain Python loop makes: set the inputs of
 * row k, step from times[k] by steps[k], get the outputs into row k + 1.
 *
 * Several instances (slots) step in lockstep: at every step each slot in
 * turn is set, stepped and read. A slot's inputs for step k are whatever its
 * feed row k holds when the slot's turn comes.
 *
 * The connected loop steps two FMI 2.0-style partners the way a
 * co-simulation master steps a system: the vessel and the observer, each
 * fed from the other's outputs of the communication point the step starts
 * from (a Jacobi step). Its calls per step are those of
 * quaystone.systems.run_system: the observer's inputs set, the vessel's (in
 * the closed loop), the vessel stepped, the observer stepped, both read.
 *
 * The FMI types below are this file's own declarations of the standard's C
 * signatures. */

#define Py_LIMITED_API 0x030B0000
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

typedef uint32_t ValueReference;
typedef int (*SetReal1)(void *, const ValueReference *, size_t, const double *);
typedef int (*GetReal1)(void *, const ValueReference *, size_t, double *);
typedef int (*DoStep1)(void *, double, double, char);
typedef int (*DoStep2)(void *, double, double, int);
typedef int (*SetFloat64)(void *, const ValueReference *, size_t, const double *, size_t);
typedef int (*GetFloat64)(void *, const ValueReference *, size_t, double *, size_t);
typedef int (*DoStep3)(void *, double, double, bool, bool *, bool *, bool *, double *);

enum { WARNING = 1 };
/* What failed, as the Python side names it. */
enum { FAILED_SET = 0, FAILED_STEP = 1, STOPPED = 2, FAILED_GET = 3 };

/* --- Library: one loaded FMU binary and its three step functions --------- */

typedef struct {
    PyObject_HEAD
    void *handle;
    int version; /* 1, 2 or 3 */
    void *set;
    void *get;
    void *step;
} Library;

static void *open_library(const char *path, char *error, size_t size)
{
#ifdef _WIN32
    void *handle = (void *)LoadLibraryA(path);
    if (handle == NULL)
        snprintf(error, size, "LoadLibrary failed with error %lu", (unsigned long)GetLastError());
#else
    void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == NULL) {
        const char *why = dlerror();
        snprintf(error, size, "%s", why != NULL ? why : "dlopen failed");
    }
#endif
    return handle;
}

static void *find_symbol(void *handle, const char *name)
{
#ifdef _WIN32
    return (void *)GetProcAddress((HMODULE)handle, name);
#else
    return dlsym(handle, name);
#endif
}

static void close_library(void *handle)
{
#ifdef _WIN32
    FreeLibrary((HMODULE)handle);
#else
    dlclose(handle);
#endif
}

static int library_init(PyObject *self_object, PyObject *args, PyObject *kwargs)
{
    Library *self = (Library *)self_object;
    static char *keywords[] = {"path", "version", "set", "get", "step", NULL};
    const char *path, *names[3];
    int version;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "sisss", keywords, &path, &version,
                                     &names[0], &names[1], &names[2]))
        return -1;
    if (version < 1 || version > 3) {
        PyErr_Format(PyExc_ValueError, "FMI version %d is not 1, 2 or 3", version);
        return -1;
    }
    if (self->handle != NULL) {
        PyErr_SetString(PyExc_RuntimeError, "the library is loaded already");
        return -1;
    }
    char error[512] = "";
    void *handle = open_library(path, error, sizeof error);
    if (handle == NULL) {
        PyErr_Format(PyExc_OSError, "cannot load '%s': %s", path, error);
        return -1;
    }
    void *functions[3];
    for (int i = 0; i < 3; ++i) {
        functions[i] = find_symbol(handle, names[i]);
        if (functions[i] == NULL) {
            close_library(handle);
            PyErr_Format(PyExc_OSError, "'%s' does not export %s", path, names[i]);
            return -1;
        }
    }
    self->handle = handle;
    self->version = version;
    self->set = functions[0];
    self->get = functions[1];
    self->step = functions[2];
    return 0;
}

static PyObject *library_close(PyObject *self_object, PyObject *unused)
{
    (void)unused;
    Library *self = (Library *)self_object;
    if (self->handle != NULL) {
        close_library(self->handle);
        self->handle = NULL;
    }
    Py_RETURN_NONE;
}

static PyMethodDef library_methods[] = {
    {"close", library_close, METH_NOARGS,
     "Unloads the library (once the last reference to it goes); later runs are refused."},
    {NULL, NULL, 0, NULL},
};

static void library_dealloc(PyObject *self_object)
{
    Library *self = (Library *)self_object;
    if (self->handle != NULL)
        close_library(self->handle);
    PyTypeObject *type = Py_TYPE(self_object);
    freefunc free_slot = (freefunc)PyType_GetSlot(type, Py_tp_free);
    free_slot(self_object);
    Py_DECREF(type);
}

static PyType_Slot library_slots[] = {
    {Py_tp_doc, "Library(path, version, set, get, step): an FMU's shared library loaded, "
                "with its set, get and step functions of FMI version 1, 2 or 3 by name."},
    {Py_tp_init, (void *)library_init},
    {Py_tp_methods, library_methods},
    {Py_tp_dealloc, (void *)library_dealloc},
    {Py_tp_new, (void *)PyType_GenericNew},
    {0, NULL},
};

static PyType_Spec library_spec = {
    .name = "quaystone._stepper.Library",
    .basicsize = sizeof(Library),
    .flags = Py_TPFLAGS_DEFAULT,
    .slots = library_slots,
};

/* --- Slots: one instance, its transfers and its rows -------------------- */

typedef struct {
    Library *library;
    void *instance;
    Py_buffer inputs;  /* value references of the set call */
    Py_buffer feed;    /* (rows, feed width) doubles */
    Py_buffer outputs; /* value references of the get call */
    Py_buffer seen;    /* (rows, seen width) doubles */
    size_t input_values, output_values; /* doubles per row */
    size_t feed_stride;                 /* doubles from one feed row to the next */
    bool event, terminate, early;
    double reached;
} Slot;

typedef struct {
    Py_ssize_t slot, step;
    int what, status;
} Failure;

static int get_buffer(PyObject *object, Py_buffer *view, int writable, const char *what)
{
    int flags = PyBUF_C_CONTIGUOUS | (writable ? PyBUF_WRITABLE : 0);
    if (PyObject_GetBuffer(object, view, flags) != 0) {
        PyErr_Format(PyExc_TypeError, "%s is not a %scontiguous buffer", what,
                     writable ? "writable " : "");
        return -1;
    }
    return 0;
}

static void release_slot(Slot *slot)
{
    Py_buffer *views[] = {&slot->inputs, &slot->feed, &slot->outputs, &slot->seen};
    for (size_t i = 0; i < 4; ++i)
        if (views[i]->obj != NULL)
            PyBuffer_Release(views[i]);
}

/* slot: (library, instance address, input references, input values per row,
 * feed, output references, output values per row, seen). */
static int parse_slot(PyObject *tuple, PyTypeObject *library_type, Py_ssize_t steps, Slot *slot)
{
    PyObject *library, *address, *inputs, *feed, *outputs, *seen;
    Py_ssize_t input_values, output_values;
    if (!PyArg_ParseTuple(tuple, "O!OOnOOnO", library_type, &library, &address, &inputs,
                          &input_values, &feed, &outputs, &output_values, &seen))
        return -1;
    slot->library = (Library *)library;
    if (slot->library->handle == NULL) {
        PyErr_SetString(PyExc_ValueError, "the library is not loaded");
        return -1;
    }
    slot->instance = PyLong_AsVoidPtr(address);
    if (slot->instance == NULL) {
        if (!PyErr_Occurred())
            PyErr_SetString(PyExc_ValueError, "the instance is NULL");
        return -1;
    }
    if (input_values < 0 || output_values < 0) {
        PyErr_SetString(PyExc_ValueError, "a negative number of values");
        return -1;
    }
    slot->input_values = (size_t)input_values;
    slot->output_values = (size_t)output_values;
    if (get_buffer(inputs, &slot->inputs, 0, "the input references") != 0 ||
        get_buffer(feed, &slot->feed, 0, "the feed") != 0 ||
        get_buffer(outputs, &slot->outputs, 0, "the output references") != 0 ||
        get_buffer(seen, &slot->seen, 1, "the outputs") != 0)
        return -1;
    if (slot->inputs.len % (Py_ssize_t)sizeof(ValueReference) != 0 ||
        slot->outputs.len % (Py_ssize_t)sizeof(ValueReference) != 0) {
        PyErr_SetString(PyExc_ValueError, "value references are 32-bit");
        return -1;
    }
    size_t row_bytes_in = slot->input_values * sizeof(double);
    size_t row_bytes_out = slot->output_values * sizeof(double);
    slot->feed_stride = slot->input_values;
    if ((size_t)slot->feed.len < (size_t)steps * row_bytes_in ||
        (size_t)slot->seen.len < (size_t)(steps + 1) * row_bytes_out) {
        PyErr_SetString(PyExc_ValueError, "the feed or the outputs hold fewer rows than steps");
        return -1;
    }
    return 0;
}

static int set_inputs(Slot *slot, const double *values)
{
    size_t count = (size_t)slot->inputs.len / sizeof(ValueReference);
    const ValueReference *references = slot->inputs.buf;
    if (slot->library->version == 3)
        return ((SetFloat64)slot->library->set)(slot->instance, references, count, values,
                                                slot->input_values);
    return ((SetReal1)slot->library->set)(slot->instance, references, count, values);
}

static int get_outputs(Slot *slot, double *values)
{
    size_t count = (size_t)slot->outputs.len / sizeof(ValueReference);
    const ValueReference *references = slot->outputs.buf;
    if (slot->library->version == 3)
        return ((GetFloat64)slot->library->get)(slot->instance, references, count, values,
                                                slot->output_values);
    return ((GetReal1)slot->library->get)(slot->instance, references, count, values);
}

/* FMI 1.0 newStep, FMI 2.0 and 3.0 noSetFMUStatePriorToCurrentPoint: true. */
static int do_step(Slot *slot, double t, double h)
{
    switch (slot->library->version) {
    case 1:
        return ((DoStep1)slot->library->step)(slot->instance, t, h, 1);
    case 2:
        return ((DoStep2)slot->library->step)(slot->instance, t, h, 1);
    default:
        return ((DoStep3)slot->library->step)(slot->instance, t, h, true, &slot->event,
                                              &slot->terminate, &slot->early, &slot->reached);
    }
}

static bool failed(Failure *failure, int what, int status)
{
    failure->what = what;
    failure->status = status;
    return false;
}

/* The inputs of feed row k. */
static bool feed_slot(Slot *slot, Py_ssize_t k, Failure *failure)
{
    const double *feed = (const double *)slot->feed.buf + (size_t)k * slot->feed_stride;
    int status = set_inputs(slot, feed);
    return status > WARNING ? failed(failure, FAILED_SET, status) : true;
}

static bool step_only(Slot *slot, double t, double h, Failure *failure)
{
    int status = do_step(slot, t, h);
    if (status > WARNING)
        return failed(failure, FAILED_STEP, status);
    if (slot->library->version == 3 && (slot->terminate || slot->early))
        return failed(failure, STOPPED, status);
    return true;
}

/* The outputs into row `row` of the slot's outputs. */
static bool read_slot(Slot *slot, Py_ssize_t row, Failure *failure)
{
    double *seen = (double *)slot->seen.buf + (size_t)row * slot->output_values;
    int status = get_outputs(slot, seen);
    return status > WARNING ? failed(failure, FAILED_GET, status) : true;
}

/* One communication step of one slot; false with the failure filled in. */
static bool step_slot(Slot *slot, Py_ssize_t k, double t, double h, Failure *failure)
{
    return feed_slot(slot, k, failure) && step_only(slot, t, h, failure) &&
           read_slot(slot, k + 1, failure);
}

static bool step_all(Slot *slots, Py_ssize_t count, const double *times, const double *steps,
                     Py_ssize_t first, Py_ssize_t last, Failure *failure)
{
    for (Py_ssize_t k = first; k < last; ++k)
        for (Py_ssize_t s = 0; s < count; ++s)
            if (!step_slot(&slots[s], k, times[k], steps[k], failure)) {
                failure->slot = s;
                failure->step = k;
                return false;
            }
    return true;
}

/* The communication points and step sizes of steps first to last - 1. */
static int get_schedule(PyObject *times_object, PyObject *steps_object, Py_ssize_t first,
                        Py_ssize_t last, Py_buffer *times, Py_buffer *steps)
{
    if (get_buffer(times_object, times, 0, "times") != 0 ||
        get_buffer(steps_object, steps, 0, "steps") != 0)
        return -1;
    if (first < 0 || last < first || (size_t)times->len < (size_t)last * sizeof(double) ||
        (size_t)steps->len < (size_t)last * sizeof(double)) {
        PyErr_SetString(PyExc_ValueError, "the steps lie outside times or steps");
        return -1;
    }
    return 0;
}

static PyObject *failure_tuple(const Failure *failure, const Slot *slot)
{
    return Py_BuildValue("(nniiOOd)", failure->slot, failure->step, failure->what,
                         failure->status, slot->terminate ? Py_True : Py_False,
                         slot->early ? Py_True : Py_False, slot->reached);
}

static PyObject *run(PyObject *module, PyObject *args)
{
    PyObject *slot_list, *times_object, *steps_object;
    Py_ssize_t first, last;
    if (!PyArg_ParseTuple(args, "OOOnn", &slot_list, &times_object, &steps_object, &first,
                          &last))
        return NULL;
    PyTypeObject **state = PyModule_GetState(module);
    if (state == NULL || *state == NULL) {
        PyErr_SetString(PyExc_RuntimeError, "the module is not initialised");
        return NULL;
    }
    PyTypeObject *library_type = *state;
    PyObject *sequence = PySequence_Fast(slot_list, "slots must be a sequence");
    if (sequence == NULL)
        return NULL;
    Py_ssize_t count = PySequence_Size(sequence);
    Py_buffer times = {0}, steps = {0};
    Slot *slots = count > 0 ? PyMem_Calloc((size_t)count, sizeof(Slot)) : NULL;
    PyObject *result = NULL;
    if (count <= 0 || slots == NULL) {
        if (count > 0)
            PyErr_NoMemory();
        else if (!PyErr_Occurred())
            PyErr_SetString(PyExc_ValueError, "no slot to step");
        goto done;
    }
    if (get_schedule(times_object, steps_object, first, last, &times, &steps) != 0)
        goto done;
    for (Py_ssize_t s = 0; s < count; ++s) {
        PyObject *item = PySequence_GetItem(sequence, s);
        if (item == NULL)
            goto done;
        int parsed = parse_slot(item, library_type, last, &slots[s]);
        Py_DECREF(item);
        if (parsed != 0)
            goto done;
    }
    Failure failure = {0, 0, 0, 0};
    bool finished;
    /* The FMU's logger is a ctypes callback, which takes the interpreter
     * lock itself when it is called. */
    Py_BEGIN_ALLOW_THREADS
    finished = step_all(slots, count, times.buf, steps.buf, first, last, &failure);
    Py_END_ALLOW_THREADS
    if (finished) {
        result = Py_None;
        Py_INCREF(result);
    } else {
        result = failure_tuple(&failure, &slots[failure.slot]);
    }
done:
    if (slots != NULL) {
        for (Py_ssize_t s = 0; s < count; ++s)
            release_slot(&slots[s]);
        PyMem_Free(slots);
    }
    if (times.obj != NULL)
        PyBuffer_Release(&times);
    if (steps.obj != NULL)
        PyBuffer_Release(&steps);
    Py_DECREF(sequence);
    return result;
}

/* --- The connected loop: the vessel and the observer as one system ------ */

enum { VESSEL = 0, OBSERVER = 1 };

static bool connected_step(Slot *pair, Py_ssize_t k, double t, double h, bool closed,
                           Failure *failure)
{
    Slot *vessel = &pair[VESSEL], *observer = &pair[OBSERVER];
    failure->step = k;
    failure->slot = OBSERVER;
    if (!feed_slot(observer, k, failure))
        return false;
    failure->slot = VESSEL;
    if (closed && !feed_slot(vessel, k, failure))
        return false;
    if (!step_only(vessel, t, h, failure))
        return false;
    failure->slot = OBSERVER;
    if (!step_only(observer, t, h, failure))
        return false;
    failure->slot = VESSEL;
    if (!read_slot(vessel, k + 1, failure))
        return false;
    failure->slot = OBSERVER;
    return read_slot(observer, k + 1, failure);
}

static bool connected_all(Slot *pair, const double *times, const double *steps,
                          Py_ssize_t first, Py_ssize_t last, bool closed, Failure *failure)
{
    for (Py_ssize_t k = first; k < last; ++k)
        if (!connected_step(pair, k, times[k], steps[k], closed, failure))
            return false;
    return true;
}

/* An open-loop system in turn: the vessel never reads the observer, so its
 * steps first to last - 1 may all go first, and then the observer's on its
 * recorded outputs. Each instance gets the calls of the connected loop in
 * their order, so the bits are the connected loop's; and a failure is the
 * one the connected loop meets first: the observer's calls that come before
 * the vessel's failed call in that loop are made before it is reported.
 * The two instances' code and data stay in the cache through a run of one. */
static bool vessel_in_turn(Slot *vessel, const double *times, const double *steps,
                           Py_ssize_t first, Py_ssize_t last, Failure *failure)
{
    failure->slot = VESSEL;
    for (Py_ssize_t k = first; k < last; ++k) {
        failure->step = k;
        if (!step_only(vessel, times[k], steps[k], failure) ||
            !read_slot(vessel, k + 1, failure))
            return false;
    }
    return true;
}

static bool observer_in_turn(Slot *observer, const double *times, const double *steps,
                             Py_ssize_t first, Py_ssize_t last, Failure *failure)
{
    failure->slot = OBSERVER;
    for (Py_ssize_t k = first; k < last; ++k) {
        failure->step = k;
        if (!step_slot(observer, k, times[k], steps[k], failure))
            return false;
    }
    return true;
}

static bool in_turn_all(Slot *pair, const double *times, const double *steps, Py_ssize_t first,
                        Py_ssize_t last, Failure *failure)
{
    Slot *vessel = &pair[VESSEL], *observer = &pair[OBSERVER];
    Failure vessels = {0, 0, 0, 0};
    if (vessel_in_turn(vessel, times, steps, first, last, &vessels))
        return observer_in_turn(observer, times, steps, first, last, failure);
    Py_ssize_t k = vessels.step;
    if (!observer_in_turn(observer, times, steps, first, k, failure))
        return false;
    /* Step k of the connected loop: the observer's inputs set before the
     * vessel steps, the observer stepped before the vessel is read. */
    failure->step = k;
    if (!feed_slot(observer, k, failure) ||
        (vessels.what == FAILED_GET && !step_only(observer, times[k], steps[k], failure)))
        return false;
    *failure = vessels;
    return false;
}

/* Each partner's feed must be the other's outputs, row for row. */
static int check_partners(Slot *pair, bool closed)
{
    for (int s = 0; s < 2; ++s) {
        Slot *slot = &pair[s], *other = &pair[1 - s];
        if (s == VESSEL && !closed)
            continue;
        if (slot->feed.buf != other->seen.buf || slot->input_values > other->output_values) {
            PyErr_Format(PyExc_ValueError, "the %s's inputs are not the first values of the "
                         "%s's outputs", s == VESSEL ? "vessel" : "observer",
                         s == VESSEL ? "observer" : "vessel");
            return -1;
        }
        slot->feed_stride = other->output_values;
    }
    return 0;
}

static PyObject *connected(PyObject *module, PyObject *args)
{
    PyObject *vessel_object, *observer_object, *times_object, *steps_object;
    Py_ssize_t first, last;
    int closed, in_turn = 0;
    if (!PyArg_ParseTuple(args, "OOOOnnp|p", &vessel_object, &observer_object, &times_object,
                          &steps_object, &first, &last, &closed, &in_turn))
        return NULL;
    if (closed && in_turn) {
        PyErr_SetString(PyExc_ValueError, "a closed loop cannot step its partners in turn");
        return NULL;
    }
    PyTypeObject **state = PyModule_GetState(module);
    if (state == NULL || *state == NULL) {
        PyErr_SetString(PyExc_RuntimeError, "the module is not initialised");
        return NULL;
    }
    Slot pair[2];
    memset(pair, 0, sizeof pair);
    Py_buffer times = {0}, steps = {0};
    PyObject *result = NULL;
    if (get_schedule(times_object, steps_object, first, last, &times, &steps) != 0)
        goto done;
    if (parse_slot(vessel_object, *state, last, &pair[VESSEL]) != 0 ||
        parse_slot(observer_object, *state, last, &pair[OBSERVER]) != 0 ||
        check_partners(pair, closed) != 0)
        goto done;
    Failure failure = {0, 0, 0, 0};
    bool finished;
    Py_BEGIN_ALLOW_THREADS
    finished = in_turn ? in_turn_all(pair, times.buf, steps.buf, first, last, &failure)
                       : connected_all(pair, times.buf, steps.buf, first, last, closed, &failure);
    Py_END_ALLOW_THREADS
    if (finished) {
        result = Py_None;
        Py_INCREF(result);
    } else {
        result = failure_tuple(&failure, &pair[failure.slot]);
    }
done:
    release_slot(&pair[VESSEL]);
    release_slot(&pair[OBSERVER]);
    if (times.obj != NULL)
        PyBuffer_Release(&times);
    if (steps.obj != NULL)
        PyBuffer_Release(&steps);
    return result;
}

/* --- The exact sum of squares of the campaign's errors ------------------ */

enum { SUM_OK = 0, SUM_OVERFLOW = 1, SUM_INF_MINUS_INF = 2 };

/* One column of rows: its first value and the bytes from a row to the next;
 * with b the column is the differences a - b, else the values a. */
typedef struct {
    const char *a, *b;
    Py_ssize_t a_stride, b_stride;
} Column;

static double column_value(const Column *column, size_t row)
{
    double a = *(const double *)(column->a + (Py_ssize_t)row * column->a_stride);
    if (column->b == NULL)
        return a;
    return a - *(const double *)(column->b + (Py_ssize_t)row * column->b_stride);
}

/* The sum of the squares of one column, exactly rounded: the algorithm of
 * Python's math.fsum (Shewchuk's partials, then the rounding of the top
 * partials half to even), so the same double as
 * math.fsum(x * x for x in column); the status where fsum raises
 * OverflowError or ValueError. partials holds rows + 1 doubles. */
static int exact_sum(const Column *column, size_t rows, double *partials, double *sum)
{
    size_t count = 0;
    double special = 0.0, infinite = 0.0;
    for (size_t row = 0; row < rows; ++row) {
        double value = column_value(column, row);
        double x = value * value;
        if (!isfinite(x)) {
            if (isinf(x))
                infinite += x;
            special += x;
            continue;
        }
        size_t i = 0;
        for (size_t j = 0; j < count; ++j) {
            double y = partials[j];
            if (fabs(x) < fabs(y)) {
                double t = x;
                x = y;
                y = t;
            }
            double hi = x + y;
            double lo = y - (hi - x);
            if (lo != 0.0)
                partials[i++] = lo;
            x = hi;
        }
        if (!isfinite(x)) {
            *sum = INFINITY;
            return SUM_OVERFLOW;
        }
        partials[i] = x;
        count = i + 1;
    }
    if (special != 0.0 || isnan(special)) {
        *sum = special;
        return isnan(infinite) ? SUM_INF_MINUS_INF : SUM_OK;
    }
    double hi = 0.0, lo = 0.0;
    size_t n = count;
    if (n > 0) {
        hi = partials[--n];
        while (n > 0) {
            double x = hi, y = partials[--n];
            hi = x + y;
            lo = y - (hi - x);
            if (lo != 0.0)
                break;
        }
        if (n > 0 && ((lo < 0.0 && partials[n - 1] < 0.0) || (lo > 0.0 && partials[n - 1] > 0.0))) {
            double y = lo * 2.0;
            double x = hi + y;
            if (y == x - hi)
                hi = x;
        }
    }
    *sum = hi;
    return SUM_OK;
}

static PyObject *sum_of_squares(PyObject *module, PyObject *args)
{
    (void)module;
    PyObject *object;
    Py_ssize_t column, columns;
    if (!PyArg_ParseTuple(args, "Onn", &object, &column, &columns))
        return NULL;
    Py_buffer view;
    if (get_buffer(object, &view, 0, "the values") != 0)
        return NULL;
    PyObject *result = NULL;
    size_t count = (size_t)view.len / sizeof(double);
    if (columns <= 0 || column < 0 || column >= columns || count % (size_t)columns != 0) {
        PyErr_SetString(PyExc_ValueError, "the column lies outside the rows of the values");
        goto done;
    }
    size_t rows = count / (size_t)columns;
    double *partials = PyMem_Malloc((rows + 1) * sizeof(double));
    if (partials == NULL) {
        PyErr_NoMemory();
        goto done;
    }
    double sum = 0.0;
    Column values = {(const char *)view.buf + (size_t)column * sizeof(double), NULL,
                     columns * (Py_ssize_t)sizeof(double), 0};
    int status = exact_sum(&values, rows, partials, &sum);
    PyMem_Free(partials);
    result = Py_BuildValue("(di)", sum, status);
done:
    PyBuffer_Release(&view);
    return result;
}

/* A two-dimensional array of doubles as it lies, strides and all. */
static int get_table(PyObject *object, Py_buffer *view, const char *what)
{
    if (PyObject_GetBuffer(object, view, PyBUF_RECORDS_RO) != 0) {
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "%s is not a buffer", what);
        return -1;
    }
    const char *format = view->format != NULL ? view->format : "B";
    if (view->ndim != 2 || view->itemsize != (Py_ssize_t)sizeof(double) ||
        (strcmp(format, "d") != 0 && strcmp(format, "=d") != 0 && strcmp(format, "<d") != 0)) {
        PyBuffer_Release(view);
        PyErr_Format(PyExc_TypeError, "%s is not a two-dimensional array of doubles", what);
        return -1;
    }
    return 0;
}

static PyObject *sums_of_squared_differences(PyObject *module, PyObject *args)
{
    (void)module;
    PyObject *a_object, *b_object;
    Py_ssize_t first;
    if (!PyArg_ParseTuple(args, "OOn", &a_object, &b_object, &first))
        return NULL;
    Py_buffer a = {0}, b = {0};
    PyObject *result = NULL;
    double *partials = NULL;
    if (get_table(a_object, &a, "the first array") != 0)
        return NULL;
    if (get_table(b_object, &b, "the second array") != 0)
        goto done;
    if (a.shape[0] != b.shape[0] || a.shape[1] != b.shape[1] || first < 0 ||
        first > a.shape[0]) {
        PyErr_SetString(PyExc_ValueError, "the arrays differ in shape, or the first row lies "
                        "outside them");
        goto done;
    }
    size_t rows = (size_t)(a.shape[0] - first);
    partials = PyMem_Malloc((rows + 1) * sizeof(double));
    result = partials != NULL ? PyTuple_New(a.shape[1]) : PyErr_NoMemory();
    for (Py_ssize_t c = 0; result != NULL && c < a.shape[1]; ++c) {
        Column column = {(const char *)a.buf + first * a.strides[0] + c * a.strides[1],
                         (const char *)b.buf + first * b.strides[0] + c * b.strides[1],
                         a.strides[0], b.strides[0]};
        double sum = 0.0;
        int status = exact_sum(&column, rows, partials, &sum);
        PyObject *item = Py_BuildValue("(di)", sum, status);
        if (item == NULL || PyTuple_SetItem(result, c, item) != 0) {
            Py_CLEAR(result);
        }
    }
done:
    PyMem_Free(partials);
    PyBuffer_Release(&a);
    if (b.obj != NULL)
        PyBuffer_Release(&b);
    return result;
}

static PyMethodDef methods[] = {
    {"run", run, METH_VARARGS,
     "run(slots, times, steps, first, last): communication steps first to last - 1 of every "
     "slot in lockstep; None, or (slot, step, what, status, terminate, early, reached) for "
     "the call that failed (what: 0 set, 1 step, 2 stopped by the FMU, 3 get)."},
    {"connected", connected, METH_VARARGS,
     "connected(vessel, observer, times, steps, first, last, closed): communication steps "
     "first to last - 1 of the two slots as one system, each slot's feed the other's "
     "outputs (the vessel's only when closed); None, or the failed call as run() gives it "
     "(slot 0 the vessel, 1 the observer). connected(..., closed, in_turn): when in_turn "
     "(open loop only), the vessel's steps first and then the observer's, with the same bits "
     "and the same first failure."},
    {"sum_of_squares", sum_of_squares, METH_VARARGS,
     "sum_of_squares(values, column, columns): the exactly rounded sum of the squares of one "
     "column of a C-contiguous array of doubles with that many columns, as math.fsum gives "
     "it, and a status: 0, 1 where fsum overflows, 2 where it meets -inf + inf."},
    {"sums_of_squared_differences", sums_of_squared_differences, METH_VARARGS,
     "sums_of_squared_differences(a, b, first): for every column of two two-dimensional "
     "arrays of doubles of one shape (any strides), the exactly rounded sum of the squares "
     "of a - b from row first on, and its status, as sum_of_squares gives them."},
    {NULL, NULL, 0, NULL},
};

static int module_exec(PyObject *module)
{
    PyObject *type = PyType_FromModuleAndSpec(module, &library_spec, NULL);
    if (type == NULL)
        return -1;
    *(PyTypeObject **)PyModule_GetState(module) = (PyTypeObject *)type;
    if (PyModule_AddObjectRef(module, "Library", type) != 0)
        return -1;
    return PyModule_AddIntConstant(module, "STOPPED", STOPPED);
}

static int module_traverse(PyObject *module, visitproc visit, void *arg)
{
    PyTypeObject **state = PyModule_GetState(module);
    if (state != NULL && *state != NULL)
        Py_VISIT(*state);
    return 0;
}

static int module_clear(PyObject *module)
{
    PyTypeObject **state = PyModule_GetState(module);
    if (state != NULL && *state != NULL) {
        PyTypeObject *type = *state;
        *state = NULL;
        Py_DECREF(type);
    }
    return 0;
}

static PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, (void *)module_exec},
    {0, NULL},
};

static struct PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    .m_name = "quaystone._stepper",
    .m_doc = "The step loops of the observer FMU's runs and of the vessel and observer connected, compiled.",
    .m_size = sizeof(PyTypeObject *),
    .m_methods = methods,
    .m_slots = module_slots,
    .m_traverse = module_traverse,
    .m_clear = module_clear,
};

PyMODINIT_FUNC PyInit__stepper(void)
{
    return PyModuleDef_Init(&module_definition);
}
