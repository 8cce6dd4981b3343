/*
 * Moves amounts between their native form and interpreter objects, and does the arithmetic that
 * cannot stay native. Operands are turned into objects, the interpreter computes, and the result
 * is classified afresh, so a value can change kind at each step. Failures are reported at the
 * caller's source location.
 */
#include "strategy/host/amount.hpp"

#include <bit>
#include <cstdint>

#include "boundary/calls.hpp"
#include "boundary/errors.hpp"
#include "strategy/host/state.hpp"

namespace zarvell {

using boundary::check;
using boundary::Ref;

Amount Amount::of(PyObject* object) {
    rules::PlainNumber plain;
    // What read_plain declines is kept as the object itself, so its type still decides how later
    // operations behave.
    if (read_plain(object, plain)) return Amount(plain);
    Amount a;
    a.kind_ = Kind::Object;
    a.object_ = Ref::borrow(object);
    return a;
}

Amount Amount::adopt(Ref object) {
    rules::PlainNumber plain;
    if (read_plain(object.get(), plain)) return Amount(plain);
    Amount a;
    a.kind_ = Kind::Object;
    // The reference passed in is moved, so the amount takes over its ownership.
    a.object_ = std::move(object);
    return a;
}

Ref Amount::object(std::source_location where) const {
    if (object_) return object_;
    // One 64-bit field serves both native kinds: an int is cast back by value, a float is restored
    // bit for bit.
    if (kind_ == Kind::Int) return check(PyLong_FromLongLong(static_cast<std::int64_t>(bits_)), where);
    return check(PyFloat_FromDouble(std::bit_cast<double>(bits_)), where);
}

namespace detail {

Amount object_arithmetic(Op op, const Amount& a, const Amount& b, const std::source_location& where) {
    // The left operand stays on the left, which matters to types whose operators depend on side.
    Ref x = a.object(where);
    Ref y = b.object(where);
    PyObject* result = nullptr;
    switch (op) {
        case Op::Mul: result = PyNumber_Multiply(x.get(), y.get()); break;
        case Op::Add: result = PyNumber_Add(x.get(), y.get()); break;
        case Op::Sub: result = PyNumber_Subtract(x.get(), y.get()); break;
        case Op::Div: result = PyNumber_TrueDivide(x.get(), y.get()); break;
    }
    // A null result carries the interpreter's error, such as a division by zero, and check handles
    // it before adopt. From 2**63 minus 1 the result fits 64 bits again.
    return Amount::adopt(check(result, where));
}

Amount object_round2(const Amount& a, const std::source_location& where) {
    Ref x = a.object(where);
    return Amount::adopt(boundary::call(state.builtins.round, {x.get(), constants().int_2}, where));
}

bool object_compare(int op, const Amount& a, const Amount& b, const std::source_location& where) {
    Ref x = a.object(where);
    Ref y = b.object(where);
    // A rich comparison may return any object, so its truth is asked for separately and can itself
    // fail.
    Ref result = check(PyObject_RichCompare(x.get(), y.get(), op), where);
    return boundary::truth(result.get(), where);
}

}  // namespace detail
}  // namespace zarvell
