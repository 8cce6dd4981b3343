/*
 * Drops a last reference, or leaks it without a thread state.
 */
#include "boundary/ref.hpp"

namespace boundary {

void Ref::release_last(PyObject* object) noexcept {
    if (_PyThreadState_UncheckedGet() != nullptr) Py_DECREF(object);
}

}  // namespace boundary
