#pragma once
// Owned interpreter references. Every object we create or receive as a new
// reference lives in a Ref, so an early exit through an error releases it.
#include <Python.h>

#include <utility>

namespace boundary {

class Ref {
public:
    Ref() noexcept = default;
    static Ref steal(PyObject* object) noexcept { return Ref(object); }
    static Ref borrow(PyObject* object) noexcept {
        Py_XINCREF(object);
        return Ref(object);
    }

    Ref(const Ref& other) noexcept : object_(other.object_) { Py_XINCREF(object_); }
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Ref() {
        if (object_ == nullptr) return;
        if (Py_REFCNT(object_) == 1) {
            release_last(object_);
        } else {
            Py_DECREF(object_);
        }
    }

    PyObject* get() const noexcept { return object_; }
    PyObject* release() noexcept { return std::exchange(object_, nullptr); }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    explicit Ref(PyObject* object) noexcept : object_(object) {}
    // Lets go of the last reference, but only with a thread state. Without
    // one, this is the forced unwind that ends a daemon thread at
    // interpreter exit, running our destructors after the interpreter took
    // the thread state away: a deallocation then would use an interpreter
    // this thread may no longer touch, so the object is left as it is.
    static void release_last(PyObject* object) noexcept;
    PyObject* object_ = nullptr;
};

}  // namespace boundary
