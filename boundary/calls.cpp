/*
 * Lays out the arguments of a call in a fixed array on the C++ stack and hands them to the
 * interpreter's vectorcall functions, so no tuple is built. The callers share one layout step,
 * which puts the method target, if any, ahead of the arguments. A null result becomes a thrown
 * ErrorSet through check, and any other result is owned by the returned Ref.
 */
#include "boundary/calls.hpp"

#include <algorithm>
#include <array>

namespace boundary {
namespace {

constexpr std::size_t max_arguments = 16;

// One free slot in front, so callees may use the vectorcall offset.
struct Stack {
    std::array<PyObject*, max_arguments + 2> slots{};
    std::size_t size = 0;

    PyObject** arguments() { return slots.data() + 1; }
    // Stores the pointer without taking a reference, so the caller keeps each object alive until
    // the call returns. There is no bounds check here; make_stack does it beforehand.
    void push(PyObject* object) { slots[1 + size++] = object; }
};

Stack make_stack(PyObject* first, std::initializer_list<PyObject*> args,
                 std::initializer_list<PyObject*> more, const std::source_location& where) {
    // The extra 1 is counted even when first is null, so 15 arguments pass and 16 fail with or
    // without a target.
    if (args.size() + more.size() + 1 > max_arguments) {
        fail_with(PyExc_SystemError, "too many arguments for an internal call", where);
    }
    Stack stack;
    if (first != nullptr) stack.push(first);
    for (PyObject* object : args) stack.push(object);
    for (PyObject* object : more) stack.push(object);
    return stack;
}

}  // namespace

Ref call(PyObject* callable, std::initializer_list<PyObject*> args, std::source_location where) {
    Stack stack = make_stack(nullptr, args, {}, where);
    return check(PyObject_Vectorcall(callable, stack.arguments(),
                                     stack.size | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr),
                 where);
}

Ref call_method(PyObject* target, PyObject* name, std::initializer_list<PyObject*> args,
                std::source_location where) {
    Stack stack = make_stack(target, args, {}, where);
    return check(PyObject_VectorcallMethod(name, stack.arguments(),
                                           stack.size | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr),
                 where);
}

Ref call_method_kw(PyObject* target, PyObject* name, std::initializer_list<PyObject*> args,
                   PyObject* kwnames, std::initializer_list<PyObject*> kwargs,
                   std::source_location where) {
    Stack stack = make_stack(target, args, kwargs, where);
    // The target counts as positional: a target, two args and one kwarg give size 4 and positional
    // 3. The keyword values follow these in the order of kwnames, which must hold one name per
    // value.
    const std::size_t positional = stack.size - kwargs.size();
    return check(PyObject_VectorcallMethod(name, stack.arguments(),
                                           positional | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames),
                 where);
}

std::string repr_text(PyObject* object, std::source_location where) {
    Ref shown = check(PyObject_Repr(object), where);
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(shown.get(), &size);
    if (text == nullptr) fail(where);
    // The text belongs to the string object, so it is copied before shown releases it; the
    // explicit size keeps embedded null characters.
    return {text, static_cast<std::size_t>(size)};
}

}  // namespace boundary
