#include "zarvell_lab/native/lookup.hpp"

#include "boundary/errors.hpp"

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
        boundary::fail();
    }
    const char* made = PyUnicode_AsUTF8(text);
    if (made == nullptr) boundary::fail();
    return made;
}

}  // namespace

boundary::Ref lookup_or_call(const LookupArguments& a) {
    if (!PyTuple_CheckExact(a.values)) {
        PyErr_Format(PyExc_TypeError, "lookup_or_call() needs a tuple of values, not %.200s",
                     Py_TYPE(a.values)->tp_name);
        boundary::fail();
    }
    if (!PyCallable_Check(a.fallback)) {
        PyErr_Format(PyExc_TypeError, "lookup_or_call() needs a callable fallback, not %.200s",
                     Py_TYPE(a.fallback)->tp_name);
        boundary::fail();
    }
    const char* name = utf8(a.name, "name");
    const char* doc = utf8(a.doc, "docstring");
    boundary::check_status(PyType_Ready(&lookup_type));
    boundary::Ref holder = boundary::check(PyType_GenericAlloc(&lookup_type, 0));
    auto* lookup = reinterpret_cast<Lookup*>(holder.get());
    lookup->values = Py_NewRef(a.values);
    lookup->fallback = Py_NewRef(a.fallback);
    lookup->name = Py_NewRef(a.name);
    lookup->doc = Py_NewRef(a.doc);
    lookup->definition = {name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(call)),
                          METH_FASTCALL | METH_KEYWORDS, doc};
    return boundary::check(PyCFunction_NewEx(&lookup->definition, holder.get(), a.module));
}

}  // namespace zarvell::exact
