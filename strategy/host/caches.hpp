#pragma once
// Cached look-ups of the hot loops. A cache holds what a look-up found and
// the epoch it found it in; the dicts and types the answer depends on are
// watched, and any change to any of them moves the epoch on, so a cache is
// good exactly while the epoch has not moved. What no watcher sees (an
// object's class reassigned, its __dict__ replaced, a function's code
// replaced) each use compares directly.
#include <Python.h>

#include <cstdint>

namespace zarvell {

class Watch {
public:
    std::uint64_t epoch() const noexcept { return epoch_; }
    void move_on() noexcept { ++epoch_; }
    // Whether `dict` (or `type`) is watched from now on; without watchers
    // nothing is cached.
    bool dict(PyObject* dict) noexcept;
    bool type(PyTypeObject* type) noexcept;

private:
    static constexpr int not_yet = -2;
    std::uint64_t epoch_ = 1;
    int dict_watcher_ = not_yet;
    int type_watcher_ = not_yet;
};

// One global name's value; borrowed from the namespace that holds it.
struct GlobalCache {
    PyObject* value = nullptr;
    std::uint64_t epoch = 0;
};

// getattr(target, name) of one call site, for a plain module or an object
// with the generic attribute look-up. The type is held, so its address
// cannot be reused while the cache names it.
struct MemberCache {
    PyObject* target = nullptr;         // compared, never dereferenced
    PyTypeObject* type = nullptr;       // a strong reference
    PyObject** dict_slot = nullptr;     // the target's __dict__ slot, null without one
    PyObject* dict = nullptr;           // what the slot held
    PyObject* value = nullptr;          // borrowed from the dict or the type
    std::uint64_t epoch = 0;
};

// The standard generator's own functions, recorded at import, against which
// each draw's `random.choice` is checked (see spin_draw.cpp).
struct GeneratorOriginals {
    bool known = false;
    bool plain_wheel = false;           // the wheel of the last import attempt is range(37)
    PyTypeObject* type = nullptr;       // random.Random
    PyObject* choice = nullptr;         // Random.choice
    PyObject* choice_code = nullptr;
    PyObject* randbelow = nullptr;      // Random._randbelow, _randbelow_with_getrandbits
    PyObject* randbelow_code = nullptr;
    PyObject* getrandbits = nullptr;    // _random.Random.getrandbits, a METH_O descriptor
    PyCFunction getrandbits_c = nullptr;
    PyObject* choice_globals = nullptr; // where choice resolves `len`
    PyObject* choice_builtins = nullptr;
    PyObject* len = nullptr;
    PyObject* bits = nullptr;           // the int (37).bit_length()
};

// The generator last found behind the standard `choice`, with nothing it
// depends on overridden.
struct DrawCache {
    PyObject* generator = nullptr;      // compared with the __self__ of each draw's choice
    PyObject** dict_slot = nullptr;     // the generator's __dict__ slot
    PyObject* dict = nullptr;           // what the slot held, watched
    std::uint64_t epoch = 0;
};

struct LookupCaches {
    GlobalCache corvane, random;
    MemberCache fibonacci, choice;
    DrawCache draw;
};

}  // namespace zarvell
