#include "strategy/host/host.hpp"

namespace zarvell {
namespace {

int on_dict_change(PyDict_WatchEvent, PyObject*, PyObject*, PyObject*) {
    state.watch.move_on();
    return 0;
}

int on_type_change(PyTypeObject*) {
    state.watch.move_on();
    return 0;
}

// Made once; -1 when the interpreter has none left, and then nothing is cached.
template <class Add>
bool have_watcher(int& id, int not_yet, Add add) noexcept {
    if (id == not_yet) {
        id = add();
        if (id < 0) PyErr_Clear();
    }
    return id >= 0;
}

// Where generic attribute look-up on `target` finds `name` without running
// any code: its __dict__, else a plain class attribute; null when a
// descriptor decides (a property, a method to bind) or nothing is there.
PyObject* generic_member(PyObject* target, PyObject* name, PyObject**& slot, PyObject*& dict) {
    PyObject* attribute = _PyType_Lookup(Py_TYPE(target), name);
    const descrgetfunc get = attribute != nullptr ? Py_TYPE(attribute)->tp_descr_get : nullptr;
    if (get != nullptr && Py_TYPE(attribute)->tp_descr_set != nullptr) return nullptr;  // a data descriptor
    slot = _PyObject_GetDictPtr(target);
    dict = slot != nullptr ? *slot : nullptr;
    if (dict != nullptr) {
        if (PyObject* own = PyDict_GetItemWithError(dict, name)) return own;
        if (PyErr_Occurred()) return nullptr;
    }
    return get == nullptr ? attribute : nullptr;
}

}  // namespace

bool Watch::dict(PyObject* dict) noexcept {
    if (!have_watcher(dict_watcher_, not_yet, [] { return PyDict_AddWatcher(on_dict_change); })) return false;
    if (PyDict_Watch(dict_watcher_, dict) < 0) {
        PyErr_Clear();
        return false;
    }
    return true;
}

bool Watch::type(PyTypeObject* type) noexcept {
    if (!have_watcher(type_watcher_, not_yet, [] { return PyType_AddWatcher(on_type_change); })) return false;
    if (PyType_Watch(type_watcher_, reinterpret_cast<PyObject*>(type)) < 0) {
        PyErr_Clear();
        return false;
    }
    // The interpreter tells the watcher of a change only while the type
    // holds a valid version tag.
    return PyUnstable_Type_AssignVersionTag(type) != 0;
}

boundary::Ref refresh_member(PyObject* target, PyObject* name, MemberCache& cache, const std::source_location& where) {
    // What Python's getattr finds is the answer; the cache only takes it
    // when the watched places say the same without running any code.
    boundary::Ref found = member(target, name, where);
    cache.epoch = 0;
    PyTypeObject* type = Py_TYPE(target);
    PyObject** slot = nullptr;
    PyObject* dict = nullptr;
    bool cacheable = false;
    if (type == &PyModule_Type) {
        // A module's namespace cannot be replaced, but a new module at a freed
        // one's address has another: the slot is compared as for an object.
        slot = _PyObject_GetDictPtr(target);
        dict = PyModule_GetDict(target);
        PyObject* own = PyDict_GetItemWithError(dict, name);
        cacheable = slot != nullptr && own == found.get() && state.watch.dict(dict);
    } else if (type->tp_getattro == PyObject_GenericGetAttr) {
        cacheable = generic_member(target, name, slot, dict) == found.get() && state.watch.type(type) &&
                    (dict == nullptr || state.watch.dict(dict));
    }
    PyErr_Clear();
    if (cacheable) {
        PyTypeObject* before = cache.type;
        Py_INCREF(type);
        cache = MemberCache{target, type, slot, dict, found.get(), state.watch.epoch()};
        // Last: letting go of a type may run code that uses this cache.
        Py_XDECREF(before);
    }
    return found;
}

}  // namespace zarvell
