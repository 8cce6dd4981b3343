// The strategy module: definition and multi-phase initialisation.
#include <Python.h>

#include "boundary/calls.hpp"
#include "boundary/errors.hpp"
#include "boundary/module_setup.hpp"
#include "boundary/single_module.hpp"
#include "strategy/frame/functions.hpp"
#include "strategy/host/state.hpp"
#include "strategy/offline/spin_draw.hpp"

namespace zarvell {
namespace {

using boundary::check;
using boundary::bind;
using boundary::import_module;
using boundary::Ref;

// The order matters: the names come first because the bindings below use them, the built-ins come
// before the fixed arguments because the wheel is made by calling the bound range, and the
// functions follow the imports, so a failed import publishes none of them.
void execute_body(PyObject* module) {
    build_names_and_constants();

    PyObject* modules = PyImport_GetModuleDict();
    // An entry already under this name is kept, even if it is another object.
    if (PyDict_GetItemString(modules, "Zarvell") == nullptr) {
        boundary::check_status(PyDict_SetItemString(modules, "Zarvell", module));
    }

    Ref builtins = check(PyImport_ImportModule("builtins"));
    bind_builtins(builtins.get());
    build_fixed_arguments();

    PyObject* globals = PyModule_GetDict(module);
    state.globals.attach(globals, PyModule_GetDict(builtins.get()));
    const Names& n = names();
    bind(module, n.Corvane, import_module(globals, "Corvane"));
    bind(module, n.time, import_module(globals, "time"));
    // Binds the class datetime.datetime under this name, not the module that holds it.
    bind(module, n.datetime, boundary::attribute(import_module(globals, "datetime").get(), n.datetime));
    Ref random = import_module(globals, "random");
    // Reads the module object just imported, so the originals are known before any function that
    // draws is published.
    capture_generator_originals(random.get());
    bind(module, n.random, random);
    bind(module, n.Plotvane, import_module(globals, "Plotvane"));

    publish_functions(module);
    bind(module, boundary::intern("__test__"), check(PyDict_New()));
}

}  // namespace

boundary::SingleModule frame("Zarvell", nullptr, function_rows(), boundary::RecursionNote::FunctionName, execute_body);

}  // namespace zarvell

PyMODINIT_FUNC PyInit_Zarvell() { return zarvell::frame.init(); }
