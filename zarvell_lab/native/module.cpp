// The exact analysis as the extension module zarvell_lab._exact: the chain
// over plain ints and floats, and round2 for comparing our rounding with
// the interpreter's.
#include <Python.h>

#include <array>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "boundary/args.hpp"
#include "boundary/calls.hpp"
#include "boundary/errors.hpp"
#include "boundary/module_setup.hpp"
#include "zarvell_lab/native/chain.hpp"

namespace zarvell::exact {
namespace {

using boundary::check;
using boundary::Ref;

// Only exact floats: a float subclass may bring its own arithmetic or
// rounding, which the chain would not reproduce.
Num to_num(PyObject* value, const char* what) {
    if (PyFloat_CheckExact(value)) return Num::of_float(PyFloat_AS_DOUBLE(value));
    if (PyLong_Check(value)) {
        int overflow = 0;
        const long long n = PyLong_AsLongLongAndOverflow(value, &overflow);
        if (n == -1 && PyErr_Occurred()) boundary::fail();
        if (overflow != 0) {
            PyErr_Format(PyExc_OverflowError, "%s %R is beyond the 64-bit integers the exact analysis handles",
                         what, value);
            boundary::fail();
        }
        return Num::of_int(n);
    }
    PyErr_Format(PyExc_TypeError, "%s must be an int or a float for the exact analysis, not %.200s", what,
                 Py_TYPE(value)->tp_name);
    boundary::fail();
}

std::int64_t to_limit(PyObject* value, const char* what, std::int64_t most) {
    if (!PyLong_Check(value)) {
        PyErr_Format(PyExc_TypeError, "%s must be an int, not %.200s", what, Py_TYPE(value)->tp_name);
        boundary::fail();
    }
    const long long n = PyLong_AsLongLong(value);
    if (n == -1 && PyErr_Occurred()) boundary::fail();
    if (n < 0 || n > most) {
        PyErr_Format(PyExc_ValueError, "%s must be between 0 and %lld, got %lld", what,
                     static_cast<long long>(most), n);
        boundary::fail();
    }
    return n;
}

void set_item(PyObject* dict, const char* key, const Ref& value) {
    boundary::check_status(PyDict_SetItemString(dict, key, value.get()));
}

Ref report_object(const Analysis& a) {
    Ref dict = check(PyDict_New());
    const auto real = [&](const char* key, double v) { set_item(dict.get(), key, check(PyFloat_FromDouble(v))); };
    const auto whole = [&](const char* key, unsigned long long v) {
        set_item(dict.get(), key, check(PyLong_FromUnsignedLongLong(v)));
    };
    real("yes", a.yes);
    real("no", a.no);
    real("none", a.none);
    real("unresolved", a.unresolved);
    real("expected_spins", a.expected_spins);
    real("error_bound", a.error_bound);
    whole("states", a.states);
    whole("cycles", a.cycles);
    whole("largest_cycle", a.largest_cycle);
    whole("multipliers", static_cast<unsigned long long>(a.multipliers));
    return dict;
}

PyObject* analyse_entry(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return boundary::entry_point("analyse", " in analyse", [&]() -> PyObject* {
        static const boundary::Signature<7> signature(
            "analyse", {"base_unit", "initial_balance", "goal", "max_loss", "multiplier", "max_step", "max_states"});
        const auto bound = signature.bind(args, nargsf, kwnames);
        Amounts amounts{to_num(bound[0], "base_unit"), to_num(bound[1], "initial_balance"),
                        to_num(bound[2], "goal"), to_num(bound[3], "max_loss")};
        PyObject* callable = bound[4];
        if (!PyCallable_Check(callable)) {
            PyErr_Format(PyExc_TypeError, "multiplier must be callable, not %.200s", Py_TYPE(callable)->tp_name);
            boundary::fail();
        }
        Limits limits;
        limits.max_step = to_limit(bound[5], "max_step", std::numeric_limits<std::int32_t>::max());
        // State indices are 32-bit.
        limits.max_states = static_cast<std::size_t>(
            to_limit(bound[6], "max_states", std::numeric_limits<std::int32_t>::max() - 1));
        if (!greater(amounts.base_unit, Num::of_int(0))) {
            PyErr_Format(PyExc_ValueError, "analyse() needs a base_unit greater than zero, got %R: such a run never ends",
                         bound[0]);
            boundary::fail();
        }
        const Multiplier multiplier = [callable](std::int64_t step) {
            Ref index = check(PyLong_FromLongLong(step));
            Ref value = boundary::call(callable, {index.get()});
            return to_num(value.get(), "a multiplier");
        };
        try {
            return report_object(analyse(amounts, multiplier, limits)).release();
        } catch (const IntOverflow& error) {
            PyErr_SetString(PyExc_OverflowError, error.what());
            boundary::fail();
        }
    });
}

PyObject* round2_entry(PyObject*, PyObject* x) {
    return boundary::entry_point("round2", " in round2", [&]() -> PyObject* {
        if (PyFloat_Check(x)) return check(PyFloat_FromDouble(rules::round2(PyFloat_AS_DOUBLE(x)))).release();
        if (PyLong_Check(x)) return Py_NewRef(x);  // as round(x, 2) leaves an int
        PyErr_Format(PyExc_TypeError, "round2() needs an int or a float, not %.200s", Py_TYPE(x)->tp_name);
        boundary::fail();
    });
}

PyMethodDef methods[] = {
    boundary::fastcall_method<analyse_entry>(
        "analyse",
        "analyse(base_unit, initial_balance, goal, max_loss, multiplier, max_step, max_states) -> dict\n\n"
        "Exact chances that a simulated run ends \"yes\", \"no\" or None, and its mean number of spins."),
    {"round2", round2_entry, METH_O, "round2(x) -> the same value as round(x, 2), computed natively."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef_Slot slots[] = {
    // The argument names are interned once per process.
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
    {0, nullptr},
};

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT, "zarvell_lab._exact", "Exact analysis of simulated runs.", 0, methods, slots,
    nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace zarvell::exact

PyMODINIT_FUNC PyInit__exact() { return PyModuleDef_Init(&zarvell::exact::definition); }
