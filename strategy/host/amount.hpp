#pragma once
// An amount of money as the interpreter would hold it. Exact ints that fit
// 64 bits and exact floats are computed natively with the interpreter's own
// semantics; anything else (Decimal, Fraction, huge ints, other numeric
// types) stays an interpreter object and goes through its own arithmetic.
// A host may change the type in mid-run (a multiplier that is a Decimal), so
// the kind is decided per value, not per run.
#include <Python.h>

#include <bit>
#include <cstdint>
#include <source_location>

#include "boundary/ref.hpp"
#include "rules/plain_number.hpp"

namespace zarvell {

class Amount {
public:
    Amount() noexcept = default;
    static Amount of_int(std::int64_t value) noexcept { return Amount(rules::PlainNumber::of_int(value)); }
    explicit Amount(rules::PlainNumber value) noexcept
        : bits_(value.bits()), kind_(value.is_int() ? Kind::Int : Kind::Float) {}
    // From a borrowed object.
    static Amount of(PyObject* object);
    // From a new reference.
    static Amount adopt(boundary::Ref object);

    // Computed natively, or an interpreter object.
    bool is_plain() const noexcept { return kind_ != Kind::Object; }
    rules::PlainNumber plain() const noexcept {
        return kind_ == Kind::Int ? rules::PlainNumber::of_int(static_cast<std::int64_t>(bits_))
                       : rules::PlainNumber::of_float(std::bit_cast<double>(bits_));
    }

    // A new reference to the interpreter object of this value.
    boundary::Ref object(std::source_location where = std::source_location::current()) const;

private:
    // The plain value unless object_ is set, field by field rather than a
    // PlainNumber: a copy of the pair as one block stalls on the stores of
    // its two halves, on every amount of the hot loop.
    enum class Kind : std::uint8_t { Int, Float, Object };
    std::uint64_t bits_ = 0;
    Kind kind_ = Kind::Int;
    boundary::Ref object_;  // for Kind::Object
};

// An exact int that fits 64 bits (a small one read in place) or an exact
// float, as a plain number; false for anything else.
inline bool read_plain(PyObject* object, rules::PlainNumber& out) {
    if (PyLong_CheckExact(object)) {
        auto* digits = reinterpret_cast<PyLongObject*>(object);
        if (PyUnstable_Long_IsCompact(digits)) {
            out = rules::PlainNumber::of_int(PyUnstable_Long_CompactValue(digits));
            return true;
        }
        int overflow = 0;
        const long long value = PyLong_AsLongLongAndOverflow(object, &overflow);
        if (overflow == 0 && !(value == -1 && PyErr_Occurred())) {
            out = rules::PlainNumber::of_int(value);
            return true;
        }
        PyErr_Clear();
        return false;
    }
    if (PyFloat_CheckExact(object)) {
        out = rules::PlainNumber::of_float(PyFloat_AS_DOUBLE(object));
        return true;
    }
    return false;
}

namespace detail {

enum class Op : std::uint8_t { Mul, Add, Sub, Div };

// The interpreter's path, for objects and for what plain arithmetic refuses.
Amount object_arithmetic(Op op, const Amount& a, const Amount& b, const std::source_location& where);
Amount object_round2(const Amount& a, const std::source_location& where);
bool object_compare(int op, const Amount& a, const Amount& b, const std::source_location& where);

template <bool (*Plain)(rules::PlainNumber, rules::PlainNumber, rules::PlainNumber&) noexcept>
Amount arithmetic(Op op, const Amount& a, const Amount& b, const std::source_location& where) {
    rules::PlainNumber result;
    if (a.is_plain() && b.is_plain() && Plain(a.plain(), b.plain(), result)) return Amount(result);
    return object_arithmetic(op, a, b, where);
}

inline bool compare(int op, const Amount& a, const Amount& b, const std::source_location& where) {
    if (!a.is_plain() || !b.is_plain()) return object_compare(op, a, b, where);
    const int c = rules::compare(a.plain(), b.plain());
    switch (op) {
        case Py_LT: return c == -1;
        case Py_LE: return c == -1 || c == 0;
        case Py_GT: return c == 1;
        case Py_GE: return c == 1 || c == 0;
        case Py_EQ: return c == 0;
        default: return c != 0;
    }
}

}  // namespace detail

using Where = std::source_location;

// Python's a * b, a + b, a - b and true division a / b (a zero divisor goes
// to the interpreter for its own error).
inline Amount mul(const Amount& a, const Amount& b, Where w = Where::current()) { return detail::arithmetic<rules::try_mul>(detail::Op::Mul, a, b, w); }
inline Amount add(const Amount& a, const Amount& b, Where w = Where::current()) { return detail::arithmetic<rules::try_add>(detail::Op::Add, a, b, w); }
inline Amount sub(const Amount& a, const Amount& b, Where w = Where::current()) { return detail::arithmetic<rules::try_sub>(detail::Op::Sub, a, b, w); }
inline Amount div(const Amount& a, const Amount& b, Where w = Where::current()) { return detail::arithmetic<rules::try_div>(detail::Op::Div, a, b, w); }

// The built-in round(a, 2); an int is returned unchanged.
inline Amount round2(const Amount& a, Where where = Where::current()) {
    if (a.is_plain()) return Amount(rules::round2(a.plain()));
    return detail::object_round2(a, where);
}

// Python's comparison operators, each with the truth of its result.
inline bool less(const Amount& a, const Amount& b, Where w = Where::current()) { return detail::compare(Py_LT, a, b, w); }
inline bool less_equal(const Amount& a, const Amount& b, Where w = Where::current()) { return detail::compare(Py_LE, a, b, w); }
inline bool greater(const Amount& a, const Amount& b, Where w = Where::current()) { return detail::compare(Py_GT, a, b, w); }
inline bool greater_equal(const Amount& a, const Amount& b, Where w = Where::current()) { return detail::compare(Py_GE, a, b, w); }
inline bool equal(const Amount& a, const Amount& b, Where w = Where::current()) { return detail::compare(Py_EQ, a, b, w); }
inline bool not_equal(const Amount& a, const Amount& b, Where w = Where::current()) { return detail::compare(Py_NE, a, b, w); }

}  // namespace zarvell
