#include "strategy/offline/spin_draw.hpp"

#include <bit>

#include "boundary/calls.hpp"
#include "boundary/errors.hpp"
#include "boundary/names.hpp"
#include "rules/table.hpp"
#include "strategy/host/host.hpp"
#include "strategy/host/state.hpp"

// random.choice(range(37)) costs several hundred nanoseconds, most of a spin.
// When `choice` is still exactly the standard generator's own, nothing it
// runs through is overridden, the draw calls that generator's getrandbits in
// the rejection loop of `_randbelow_with_getrandbits(37)` instead: the same
// bits in the same order, so the generator ends in the same state. Everything
// that could change what `choice` does is re-checked at every draw.

namespace zarvell {
namespace {

using boundary::Ref;

constexpr long wheel_size = rules::wheel_size;
constexpr long wheel_bits = std::bit_width(static_cast<unsigned>(wheel_size));  // (37).bit_length()

struct Generator {
    bool known = false;
    bool plain_wheel = false;  // the wheel of the last import attempt is range(37)
    PyTypeObject* type = nullptr;       // random.Random
    PyObject* choice = nullptr;         // Random.choice
    PyObject* choice_code = nullptr;
    PyObject* randbelow = nullptr;      // Random._randbelow, _randbelow_with_getrandbits
    PyObject* randbelow_code = nullptr;
    PyObject* getrandbits = nullptr;    // _random.Random.getrandbits, a METH_O descriptor
    PyCFunction getrandbits_c = nullptr;
    PyObject* choice_globals = nullptr;   // where choice resolves `len`
    PyObject* choice_builtins = nullptr;
    PyObject* len = nullptr;
    PyObject *name_randbelow = nullptr, *name_getrandbits = nullptr, *name_len = nullptr;
    PyObject* bits = nullptr;           // the int wheel_bits
    // The type's version tag when it was last found unchanged; 0 for never.
    // Any change to the type's attributes gives it a new tag.
    unsigned int verified_version = 0;
    // The dicts a draw depends on (choice's globals and built-ins, the
    // instance dict last verified) are watched: any change to one of them
    // clears `verified`, and the next draw checks them all again.
    int watcher = -1;
    bool verified = false;
    PyObject* verified_self = nullptr;  // borrowed; its dict is watched
    PyObject* verified_dict = nullptr;
};

Generator generator;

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
    Generator& g = generator;
    PyTypeObject* type = g.type;
    if (g.verified_version != 0 && type->tp_version_tag == g.verified_version) return true;
    if (type->tp_getattro != PyObject_GenericGetAttr) return false;
    if (_PyType_Lookup(type, g.name_randbelow) != g.randbelow ||
        _PyType_Lookup(type, g.name_getrandbits) != g.getrandbits) {
        PyErr_Clear();
        return false;
    }
    g.verified_version = PyUnstable_Type_AssignVersionTag(type) ? type->tp_version_tag : 0;
    return true;
}

int on_dict_change(PyDict_WatchEvent, PyObject*, PyObject*, PyObject*) {
    generator.verified = false;
    return 0;
}

// The `len` that choice calls is the built-in one.
bool len_unchanged() {
    const Generator& g = generator;
    if (!absent(g.choice_globals, g.name_len)) return false;
    PyObject* len = PyDict_GetItemWithError(g.choice_builtins, g.name_len);
    if (len == nullptr) PyErr_Clear();
    return len == g.len;
}

void remember_verified(PyObject* self, PyObject* dict) {
    Generator& g = generator;
    if (g.watcher < 0 || dict == nullptr) return;
    if (PyDict_Watch(g.watcher, dict) < 0) {
        PyErr_Clear();
        return;
    }
    g.verified = true;
    g.verified_self = self;
    g.verified_dict = dict;
}

// The generator behind `choice` when `choice` is the standard one bound to a
// plain random.Random and nothing it depends on is overridden; else null.
PyObject* plain_generator(PyObject* choice) {
    Generator& g = generator;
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
    if (g.verified && self == g.verified_self && dict == g.verified_dict) return self;
    // Neither `_randbelow` nor `getrandbits` set on the instance itself.
    if (dict != nullptr && !(absent(dict, g.name_randbelow) && absent(dict, g.name_getrandbits))) return nullptr;
    if (!len_unchanged()) return nullptr;
    remember_verified(self, dict);
    return self;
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
        Ref r = boundary::check(generator.getrandbits_c(self, generator.bits), where);
        if (small_int(r.get()) < wheel_size) return r;
    }
}

PyObject* keep(PyObject* object) {
    if (object == nullptr) boundary::fail();
    return Py_NewRef(object);
}

void capture(PyObject* random_module) {
    Generator g;
    Ref type = boundary::attribute(random_module, boundary::intern("Random"));
    if (!PyType_Check(type.get())) return;
    g.type = reinterpret_cast<PyTypeObject*>(type.get());
    if (g.type->tp_getattro != PyObject_GenericGetAttr) return;
    PyObject* own = g.type->tp_dict;
    g.name_randbelow = boundary::intern("_randbelow");
    g.name_getrandbits = boundary::intern("getrandbits");
    g.name_len = boundary::intern("len");

    PyObject* choice = PyDict_GetItemWithError(own, boundary::intern("choice"));
    PyObject* randbelow = PyDict_GetItemWithError(own, g.name_randbelow);
    PyObject* with_getrandbits = PyDict_GetItemWithError(own, boundary::intern("_randbelow_with_getrandbits"));
    if (PyErr_Occurred()) boundary::fail();
    if (choice == nullptr || !PyFunction_Check(choice) || !has_qualname(choice, "Random.choice")) return;
    if (randbelow == nullptr || randbelow != with_getrandbits || !PyFunction_Check(randbelow) ||
        !has_qualname(randbelow, "Random._randbelow_with_getrandbits")) {
        return;
    }
    // Inherited from the C base, not defined by the class itself.
    PyObject* getrandbits = _PyType_Lookup(g.type, g.name_getrandbits);
    if (getrandbits == nullptr || !Py_IS_TYPE(getrandbits, &PyMethodDescr_Type) || !absent(own, g.name_getrandbits)) return;
    PyMethodDef* method = reinterpret_cast<PyMethodDescrObject*>(getrandbits)->d_method;
    if ((method->ml_flags & ~METH_COEXIST) != METH_O) return;

    g.choice_globals = PyFunction_GET_GLOBALS(choice);
    g.choice_builtins = reinterpret_cast<PyFunctionObject*>(choice)->func_builtins;
    if (g.choice_builtins == nullptr || !PyDict_Check(g.choice_builtins) || !absent(g.choice_globals, g.name_len)) return;
    PyObject* len = PyDict_GetItemWithError(g.choice_builtins, g.name_len);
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
    g.watcher = PyDict_AddWatcher(on_dict_change);
    if (g.watcher >= 0 && (PyDict_Watch(g.watcher, g.choice_globals) < 0 || PyDict_Watch(g.watcher, g.choice_builtins) < 0)) {
        g.watcher = -1;
    }
    PyErr_Clear();  // without a watcher every draw checks everything
    g.known = true;
    generator = g;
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
    generator.plain_wheel = false;
    try {
        if (!generator.known) capture(random_module);
        generator.plain_wheel = wheel_is_plain_range();
    } catch (const boundary::ErrorSet&) {
        // Without the originals every draw simply takes the ordinary path.
    }
    PyErr_Clear();
}

Ref draw_spin(std::source_location where) {
    Ref random = global(names().random, where);
    static MemberCache choice_cache;
    Ref choice = member(random.get(), names().choice, choice_cache, where);
    if (PyObject* self = plain_generator(choice.get())) return draw_with_getrandbits(self, where);
    return boundary::call(choice.get(), {constants().wheel}, where);
}

}  // namespace zarvell
