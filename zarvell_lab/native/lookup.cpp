#include "zarvell_lab/native/lookup.hpp"

namespace zarvell::exact {
namespace {

// What a made callable holds: the table, the operation for everything else,
// and the method definition its name and docstring come from (it must live as
// long as the callable, so the callable owns it through this object).
struct Lookup {
    PyObject_HEAD
    PyObject* values;  // a tuple
    PyObject* fallback;
    PyObject* name;  // str objects: their UTF-8 forms live as long as they do
    PyObject* doc;
    PyMethodDef definition;
};

void lookup_dealloc(PyObject* self) {
    auto* lookup = reinterpret_cast<Lookup*>(self);
    Py_XDECREF(lookup->values);
    Py_XDECREF(lookup->fallback);
    Py_XDECREF(lookup->name);
    Py_XDECREF(lookup->doc);
    Py_TYPE(self)->tp_free(self);
}

PyTypeObject lookup_type = [] {
    PyTypeObject type{};
    // A static type holds a reference to itself, so that no instance's end can free it.
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(&type), 1);
    type.tp_name = "zarvell_lab._exact.LookupOrCall";
    type.tp_basicsize = sizeof(Lookup);
    type.tp_dealloc = lookup_dealloc;
    type.tp_flags = Py_TPFLAGS_DEFAULT;
    type.tp_doc = "The table and the fallback of a lookup_or_call callable.";
    return type;
}();

PyObject* call(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    auto* lookup = reinterpret_cast<Lookup*>(self);
    if (PyVectorcall_NARGS(nargsf) == 1 && kwnames == nullptr && PyLong_CheckExact(args[0])) {
        auto* digits = reinterpret_cast<PyLongObject*>(args[0]);
        if (PyUnstable_Long_IsCompact(digits)) {
            const Py_ssize_t i = PyUnstable_Long_CompactValue(digits);
            if (i >= 0 && i < PyTuple_GET_SIZE(lookup->values)) return Py_NewRef(PyTuple_GET_ITEM(lookup->values, i));
        }
    }
    return PyObject_Vectorcall(lookup->fallback, args, PyVectorcall_NARGS(nargsf), kwnames);
}

const char* utf8(PyObject* text, const char* what) {
    if (!PyUnicode_Check(text)) {
        PyErr_Format(PyExc_TypeError, "lookup_or_call() needs a str %s, not %.200s", what, Py_TYPE(text)->tp_name);
        return nullptr;
    }
    return PyUnicode_AsUTF8(text);
}

}  // namespace

PyObject* lookup_or_call_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    if (nargs != 5) {
        PyErr_Format(PyExc_TypeError, "lookup_or_call() takes 5 positional arguments (%zd given)", nargs);
        return nullptr;
    }
    if (!PyTuple_CheckExact(args[0])) {
        PyErr_Format(PyExc_TypeError, "lookup_or_call() needs a tuple of values, not %.200s",
                     Py_TYPE(args[0])->tp_name);
        return nullptr;
    }
    if (!PyCallable_Check(args[1])) {
        PyErr_Format(PyExc_TypeError, "lookup_or_call() needs a callable fallback, not %.200s",
                     Py_TYPE(args[1])->tp_name);
        return nullptr;
    }
    const char* name = utf8(args[2], "name");
    if (name == nullptr) return nullptr;
    const char* doc = utf8(args[3], "docstring");
    if (doc == nullptr) return nullptr;
    if (PyType_Ready(&lookup_type) < 0) return nullptr;
    PyObject* holder = PyType_GenericAlloc(&lookup_type, 0);
    if (holder == nullptr) return nullptr;
    auto* lookup = reinterpret_cast<Lookup*>(holder);
    lookup->values = Py_NewRef(args[0]);
    lookup->fallback = Py_NewRef(args[1]);
    lookup->name = Py_NewRef(args[2]);
    lookup->doc = Py_NewRef(args[3]);
    lookup->definition = {name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(call)),
                          METH_FASTCALL | METH_KEYWORDS, doc};
    PyObject* made = PyCFunction_NewEx(&lookup->definition, holder, args[4]);
    Py_DECREF(holder);
    return made;
}

}  // namespace zarvell::exact
