// The strategy module: definition and multi-phase initialisation.
#include <Python.h>

#include "boundary/calls.hpp"
#include "boundary/errors.hpp"
#include "boundary/single_module.hpp"
#include "strategy/frame/functions.hpp"
#include "strategy/host/state.hpp"
#include "strategy/offline/spin_draw.hpp"

namespace zarvell {
namespace {

using boundary::check;
using boundary::Ref;

// An absolute import with the module namespace as globals; the import
// machinery takes a module that is already loaded and fully initialised.
Ref import(PyObject* globals, const char* name) {
    Ref module_name = check(PyUnicode_FromString(name));
    return check(PyImport_ImportModuleLevelObject(module_name.get(), globals, nullptr, nullptr, 0));
}

void bind(PyObject* module, PyObject* name, const Ref& value) {
    boundary::check_status(PyObject_SetAttr(module, name, value.get()));
}

void execute_body(PyObject* module) {
    build_names_and_constants();

    PyObject* modules = PyImport_GetModuleDict();
    if (PyDict_GetItemString(modules, "Zarvell") == nullptr) {
        boundary::check_status(PyDict_SetItemString(modules, "Zarvell", module));
    }

    Ref builtins = check(PyImport_ImportModule("builtins"));
    bind_builtins(builtins.get());
    build_fixed_arguments();

    PyObject* globals = PyModule_GetDict(module);
    state.globals.attach(globals, PyModule_GetDict(builtins.get()));
    const Names& n = names();
    bind(module, n.Corvane, import(globals, "Corvane"));
    bind(module, n.time, import(globals, "time"));
    bind(module, n.datetime, boundary::attribute(import(globals, "datetime").get(), n.datetime));
    Ref random = import(globals, "random");
    capture_generator_originals(random.get());
    bind(module, n.random, random);
    bind(module, n.Plotvane, import(globals, "Plotvane"));

    publish_functions(module);
    bind(module, boundary::intern("__test__"), check(PyDict_New()));
}

boundary::SingleModule frame("Zarvell", execute_body);

}  // namespace
}  // namespace zarvell

PyMODINIT_FUNC PyInit_Zarvell() { return zarvell::frame.init(); }
