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
 * feed row k holds when the slot's turn comes. The FMI types below are this
 * file's own declarations of the standard's C signatures. */

#define Py_LIMITED_API 0x030B0000
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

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

/* One communication step of one slot; false with the failure filled in. */
static bool step_slot(Slot *slot, Py_ssize_t k, double t, double h, Failure *failure)
{
    const double *feed = (const double *)slot->feed.buf + (size_t)k * slot->input_values;
    double *seen = (double *)slot->seen.buf + (size_t)(k + 1) * slot->output_values;
    int status = set_inputs(slot, feed);
    if (status > WARNING) {
        failure->what = FAILED_SET;
        failure->status = status;
        return false;
    }
    status = do_step(slot, t, h);
    if (status > WARNING) {
        failure->what = FAILED_STEP;
        failure->status = status;
        return false;
    }
    if (slot->library->version == 3 && (slot->terminate || slot->early)) {
        failure->what = STOPPED;
        failure->status = status;
        return false;
    }
    status = get_outputs(slot, seen);
    if (status > WARNING) {
        failure->what = FAILED_GET;
        failure->status = status;
        return false;
    }
    return true;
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
    if (get_buffer(times_object, &times, 0, "times") != 0 ||
        get_buffer(steps_object, &steps, 0, "steps") != 0)
        goto done;
    if (first < 0 || last < first ||
        (size_t)times.len < (size_t)last * sizeof(double) ||
        (size_t)steps.len < (size_t)last * sizeof(double)) {
        PyErr_SetString(PyExc_ValueError, "the steps lie outside times or steps");
        goto done;
    }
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

static PyMethodDef methods[] = {
    {"run", run, METH_VARARGS,
     "run(slots, times, steps, first, last): communication steps first to last - 1 of every "
     "slot in lockstep; None, or (slot, step, what, status, terminate, early, reached) for "
     "the call that failed (what: 0 set, 1 step, 2 stopped by the FMU, 3 get)."},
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
    .m_doc = "The step loop of the observer FMU's runs, compiled.",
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
