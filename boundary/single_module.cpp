#include "boundary/single_module.hpp"

#include <string>

#include "boundary/errors.hpp"
#include "boundary/ref.hpp"

namespace boundary {
namespace {

// Copies the import spec's <field> into module.<attribute>; a missing field is
// skipped. Returns false with an error set on any other failure.
bool copy_spec_field(PyObject* spec, const char* field, PyObject* module, const char* attribute,
                     bool skip_none) {
    Ref value = Ref::steal(PyObject_GetAttrString(spec, field));
    if (!value) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
        PyErr_Clear();
        return true;
    }
    // The search locations are None for a module that is not a package, and setting __path__ at
    // all would make it look like one.
    if (skip_none && value.get() == Py_None) return true;
    return PyObject_SetAttrString(module, attribute, value.get()) == 0;
}

// The built-ins were compiled for one interpreter version; a mismatch is
// worth a warning, not a refusal.
bool warn_on_version_mismatch(const char* name) {
    // The top byte holds the major version and the next one the minor: 0x030C01F0 gives 3 and 12.
    const int major = static_cast<int>((Py_Version >> 24) & 0xff);
    const int minor = static_cast<int>((Py_Version >> 16) & 0xff);
    if (major == PY_MAJOR_VERSION && minor == PY_MINOR_VERSION) return true;
    // A warning filter can turn the warning into an exception; the result is then false and the
    // import fails with that error.
    return PyErr_WarnFormat(PyExc_RuntimeWarning, 1,
                            "compile time Python version %d.%d of module '%.100s' %s runtime "
                            "version %d.%d",
                            PY_MAJOR_VERSION, PY_MINOR_VERSION, name, "does not match", major,
                            minor) == 0;
}

}  // namespace

SingleModule::SingleModule(const char* name, const char* doc, std::span<const FunctionRow> rows, RecursionNote note,
                           Body body, Translator own) noexcept
    : name_(name),
      body_(body),
      functions_(name, rows, note, own),
      slots_{{Py_mod_create, reinterpret_cast<void*>(create_slot)},
             {Py_mod_exec, reinterpret_cast<void*>(execute_slot)},
             {0, nullptr}},
      definition_{{PyModuleDef_HEAD_INIT, name, doc, 0, nullptr, slots_, nullptr, nullptr, nullptr},
                  this} {}

PyObject* SingleModule::create_slot(PyObject* spec, PyModuleDef* def) {
    // The cast relies on the PyModuleDef being the first member of Definition.
    return reinterpret_cast<Definition*>(def)->owner->create(spec);
}

int SingleModule::execute_slot(PyObject* module) {
    PyModuleDef* def = PyModule_GetDef(module);
    if (def == nullptr) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "module without its definition");
        return -1;
    }
    return reinterpret_cast<Definition*>(def)->owner->execute(module);
}

// The first interpreter to get here is remembered by its ID, with -1 meaning none yet; a different
// ID is refused from then on.
bool OneInterpreter::admit() {
    const std::int64_t current = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (first_ == -1) {
        if (current == -1) return false;
        first_ = current;
    } else if (first_ != current) {
        PyErr_SetString(PyExc_ImportError,
                        "Interpreter change detected - this module can only be loaded into one "
                        "interpreter per process.");
        return false;
    }
    return true;
}

PyObject* SingleModule::create(PyObject* spec) {
    if (!interpreter_.admit()) return nullptr;
    // The create slot hands its result over to the interpreter, so the recorded module needs a new
    // reference.
    if (module_ != nullptr) return Py_NewRef(module_);

    Ref name = Ref::steal(PyObject_GetAttrString(spec, "name"));
    if (!name) return nullptr;
    Ref module = Ref::steal(PyModule_NewObject(name.get()));
    if (!module) return nullptr;
    if (!copy_spec_field(spec, "loader", module.get(), "__loader__", false) ||
        !copy_spec_field(spec, "origin", module.get(), "__file__", false) ||
        !copy_spec_field(spec, "parent", module.get(), "__package__", false) ||
        !copy_spec_field(spec, "submodule_search_locations", module.get(), "__path__", true)) {
        return nullptr;
    }
    return module.release();
}

int SingleModule::execute(PyObject* module) {
    if (module_ != nullptr) {
        if (module_ == module) return 0;
        PyErr_Format(PyExc_RuntimeError,
                     "Module '%s' has already been imported. Re-initialisation is not supported.",
                     name_);
        return -1;
    }
    module_ = Py_NewRef(module);
    const std::string init_entry = std::string("init ") + name_;
    bool body_started = false;
    try {
        Ref builtins = check(PyImport_ImportModule("builtins"));
        check_status(PyObject_SetAttrString(module, "__builtins__", builtins.get()));
        if (!warn_on_version_mismatch(name_)) fail();
        body_started = true;
        as_interpreter_error([&] { body_(module); }, functions_.own());
    } catch (const ErrorSet& error) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_ImportError, init_entry.c_str());
        if (body_started) add_traceback(init_entry.c_str(), error.where);
        Py_CLEAR(module_);
        return -1;
    }
    return 0;
}

}  // namespace boundary
