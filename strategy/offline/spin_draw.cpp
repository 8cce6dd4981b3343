#include "strategy/offline/spin_draw.hpp"

#include <bit>

#include "boundary/calls.hpp"
#include "boundary/errors.hpp"
#include "rules/table.hpp"
#include "strategy/host/host.hpp"
#include "strategy/host/state.hpp"

// random.choice(range(37)) costs several hundred nanoseconds, most of a spin.
// When `choice` is still exactly the standard generator's own, nothing it
// runs through is overridden, the draw calls that generator's getrandbits in
// the rejection loop of `_randbelow_with_getrandbits(37)` instead: the same
// bits in the same order, so the generator ends in the same state. What was
// checked is cached: everything that could change what `choice` does is
// watched or compared again at every draw.

namespace zarvell {
namespace {

using boundary::Ref;

constexpr long wheel_size = rules::wheel_size;
constexpr long wheel_bits = std::bit_width(static_cast<unsigned>(wheel_size));  // (37).bit_length()

// `name` is missing from `dict`; a lookup error counts as "maybe there".
bool absent(PyObject* dict, PyObject* name) {
    if (PyDict_GetItemWithError(dict, name) != nullptr) return false;
    if (PyErr_Occurred()) {
        PyErr_Clear();
        return false;
    }
    return true;
}

bool has_qualname(PyObject* function, const char* qualname) {
    PyObject* name = reinterpret_cast<PyFunctionObject*>(function)->func_qualname;
    return name != nullptr && PyUnicode_Check(name) && PyUnicode_CompareWithASCIIString(name, qualname) == 0;
}

// Attribute lookups on instances of the type still find the originals.
bool type_unchanged() {
    const GeneratorOriginals& g = state.generator;
    if (g.type->tp_getattro != PyObject_GenericGetAttr) return false;
    return _PyType_Lookup(g.type, names()._randbelow) == g.randbelow &&
           _PyType_Lookup(g.type, names().getrandbits) == g.getrandbits;
}

// The `len` that choice calls is the built-in one.
bool len_unchanged() {
    const GeneratorOriginals& g = state.generator;
    if (!absent(g.choice_globals, names().len)) return false;
    PyObject* len = PyDict_GetItemWithError(g.choice_builtins, names().len);
    if (len == nullptr) PyErr_Clear();
    return len == g.len;
}

// What no watcher sees: the generator's class or __dict__ replaced, or the
// code of choice or _randbelow.
bool draw_cache_holds(const DrawCache& draw, PyObject* choice) {
    const GeneratorOriginals& g = state.generator;
    return draw.epoch == state.watch.epoch() && PyMethod_Check(choice) && PyMethod_GET_FUNCTION(choice) == g.choice &&
           PyMethod_GET_SELF(choice) == draw.generator && Py_TYPE(draw.generator) == g.type &&
           *draw.dict_slot == draw.dict && PyFunction_GET_CODE(g.choice) == g.choice_code &&
           PyFunction_GET_CODE(g.randbelow) == g.randbelow_code;
}

// The generator behind `choice` when `choice` is the standard one bound to a
// plain random.Random and nothing it depends on is overridden; else null.
PyObject* checked_generator(PyObject* choice) {
    const GeneratorOriginals& g = state.generator;
    if (!g.known || !g.plain_wheel || !PyMethod_Check(choice) || PyMethod_GET_FUNCTION(choice) != g.choice) return nullptr;
    PyObject* self = PyMethod_GET_SELF(choice);
    if (Py_TYPE(self) != g.type) return nullptr;
    if (PyFunction_GET_CODE(g.choice) != g.choice_code || PyFunction_GET_CODE(g.randbelow) != g.randbelow_code) {
        return nullptr;
    }
    if (!type_unchanged()) return nullptr;
    // For a managed dict this makes the dict from inline values once;
    // attribute behaviour stays the same.
    PyObject** slot = _PyObject_GetDictPtr(self);
    if (slot == nullptr) return nullptr;
    PyObject* dict = *slot;
    // Neither `_randbelow` nor `getrandbits` set on the instance itself.
    if (dict != nullptr && !(absent(dict, names()._randbelow) && absent(dict, names().getrandbits))) return nullptr;
    if (!len_unchanged()) return nullptr;
    Watch& watch = state.watch;
    if (dict != nullptr && watch.dict(dict) && watch.type(g.type) && watch.dict(g.choice_globals) &&
        watch.dict(g.choice_builtins)) {
        state.caches.draw = DrawCache{self, slot, dict, watch.epoch()};
    }
    return self;
}

PyObject* plain_generator(PyObject* choice) {
    const DrawCache& draw = state.caches.draw;
    if (draw_cache_holds(draw, choice)) return draw.generator;
    return checked_generator(choice);
}

// getrandbits(6) gives a small exact int.
long small_int(PyObject* number) {
    auto* digits = reinterpret_cast<PyLongObject*>(number);
    if (PyLong_CheckExact(number) && PyUnstable_Long_IsCompact(digits)) {
        return static_cast<long>(PyUnstable_Long_CompactValue(digits));
    }
    const long value = PyLong_AsLong(number);
    if (value == -1 && PyErr_Occurred()) boundary::fail();
    return value;
}

// _randbelow_with_getrandbits(37), then range(37)[r], which is r itself.
Ref draw_with_getrandbits(PyObject* self, const std::source_location& where) {
    for (;;) {
        const GeneratorOriginals& g = state.generator;
        Ref r = boundary::check(g.getrandbits_c(self, g.bits), where);
        if (small_int(r.get()) < wheel_size) return r;
    }
}

PyObject* keep(PyObject* object) {
    if (object == nullptr) boundary::fail();
    return Py_NewRef(object);
}

void capture(PyObject* random_module) {
    const Names& n = names();
    GeneratorOriginals g;
    Ref type = boundary::attribute(random_module, n.Random);
    if (!PyType_Check(type.get())) return;
    g.type = reinterpret_cast<PyTypeObject*>(type.get());
    if (g.type->tp_getattro != PyObject_GenericGetAttr) return;
    PyObject* own = g.type->tp_dict;
    PyObject* choice = PyDict_GetItemWithError(own, n.choice);
    PyObject* randbelow = PyDict_GetItemWithError(own, n._randbelow);
    PyObject* with_getrandbits = PyDict_GetItemWithError(own, n._randbelow_with_getrandbits);
    if (PyErr_Occurred()) boundary::fail();
    if (choice == nullptr || !PyFunction_Check(choice) || !has_qualname(choice, "Random.choice")) return;
    if (randbelow == nullptr || randbelow != with_getrandbits || !PyFunction_Check(randbelow) ||
        !has_qualname(randbelow, "Random._randbelow_with_getrandbits")) {
        return;
    }
    // Inherited from the C base, not defined by the class itself.
    PyObject* getrandbits = _PyType_Lookup(g.type, n.getrandbits);
    if (getrandbits == nullptr || !Py_IS_TYPE(getrandbits, &PyMethodDescr_Type) || !absent(own, n.getrandbits)) return;
    PyMethodDef* method = reinterpret_cast<PyMethodDescrObject*>(getrandbits)->d_method;
    if ((method->ml_flags & ~METH_COEXIST) != METH_O) return;

    g.choice_globals = PyFunction_GET_GLOBALS(choice);
    g.choice_builtins = reinterpret_cast<PyFunctionObject*>(choice)->func_builtins;
    if (g.choice_builtins == nullptr || !PyDict_Check(g.choice_builtins) || !absent(g.choice_globals, n.len)) return;
    PyObject* len = PyDict_GetItemWithError(g.choice_builtins, n.len);
    if (len == nullptr || !PyCFunction_Check(len)) return;

    g.type = reinterpret_cast<PyTypeObject*>(type.release());
    g.choice = keep(choice);
    g.choice_code = keep(PyFunction_GET_CODE(choice));
    g.randbelow = keep(randbelow);
    g.randbelow_code = keep(PyFunction_GET_CODE(randbelow));
    g.getrandbits = keep(getrandbits);
    g.getrandbits_c = method->ml_meth;
    g.len = keep(len);
    Py_INCREF(g.choice_globals);
    Py_INCREF(g.choice_builtins);
    g.bits = boundary::check(PyLong_FromLong(wheel_bits)).release();
    g.known = true;
    state.generator = g;
}

// The draw returns the wheel's item by its index: it must be range(37).
bool wheel_is_plain_range() {
    PyObject* wheel = constants().wheel;
    if (!PyRange_Check(wheel)) return false;
    Ref expected = boundary::check(PyObject_CallFunction(reinterpret_cast<PyObject*>(&PyRange_Type), "l", wheel_size));
    return boundary::check_status(PyObject_RichCompareBool(wheel, expected.get(), Py_EQ)) == 1;
}

}  // namespace

void capture_generator_originals(PyObject* random_module) {
    // The originals are the standard module's own and are taken once; every
    // import attempt makes its own wheel.
    GeneratorOriginals& g = state.generator;
    g.plain_wheel = false;
    try {
        if (!g.known) capture(random_module);
        g.plain_wheel = wheel_is_plain_range();
    } catch (const boundary::ErrorSet&) {
        // Without the originals every draw simply takes the ordinary path.
    }
    PyErr_Clear();
}

Ref draw_spin(std::source_location where) {
    LookupCaches& caches = state.caches;
    Ref random = global(names().random, caches.random, where);
    Ref choice = member(random.get(), names().choice, caches.choice, where);
    if (PyObject* self = plain_generator(choice.get())) return draw_with_getrandbits(self, where);
    return boundary::call(choice.get(), {constants().wheel}, where);
}

}  // namespace zarvell
