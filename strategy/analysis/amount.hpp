#pragma once
// An amount of money as the interpreter would hold it. Exact ints that fit
// 64 bits and exact floats are computed natively with the interpreter's own
// semantics; anything else (Decimal, Fraction, huge ints, other numeric
// types) stays an interpreter object and goes through its own arithmetic.
// A host may change the type in mid-run (a multiplier that is a Decimal), so
// the kind is decided per value, not per run.
#include <Python.h>

#include <cmath>
#include <cstdint>
#include <source_location>

#include "boundary/ref.hpp"
#include "rules/wide_arith.hpp"
#include "strategy/analysis/int_float.hpp"
#include "strategy/analysis/rounding.hpp"

namespace zarvell {

class Amount {
public:
    enum class Kind : std::uint8_t { Int, Float, Object };

    Amount() noexcept : kind_(Kind::Int), int_(0) {}
    static Amount of_int(std::int64_t value) noexcept {
        Amount a;
        a.int_ = value;
        return a;
    }
    static Amount of_float(double value) noexcept {
        Amount a;
        a.kind_ = Kind::Float;
        a.float_ = value;
        return a;
    }
    // From a borrowed object.
    static Amount of(PyObject* object);
    // From a new reference.
    static Amount adopt(boundary::Ref object);

    Kind kind() const noexcept { return kind_; }
    std::int64_t int_value() const noexcept { return int_; }
    double float_value() const noexcept { return float_; }

    // A new reference to the interpreter object of this value.
    boundary::Ref object(std::source_location where = std::source_location::current()) const;

private:
    Kind kind_;
    union {
        std::int64_t int_;
        double float_;
    };
    boundary::Ref object_;  // set for Kind::Object only
};

namespace detail {

enum class Op : std::uint8_t { Mul, Add, Sub, Div };

// The interpreter's path, for objects and for what overflows 64 bits.
Amount object_arithmetic(Op op, const Amount& a, const Amount& b, const std::source_location& where);
Amount object_round2(const Amount& a, const std::source_location& where);
bool object_compare(int op, const Amount& a, const Amount& b, const std::source_location& where);

inline bool is_native(const Amount& a) noexcept { return a.kind() != Amount::Kind::Object; }

inline double as_double(const Amount& a) noexcept {
    return a.kind() == Amount::Kind::Int ? static_cast<double>(a.int_value()) : a.float_value();
}

// -1, 0, 1 or 2 (unordered) for two native amounts.
inline int compare_native(const Amount& a, const Amount& b) noexcept {
    using K = Amount::Kind;
    if (a.kind() == K::Int && b.kind() == K::Int) {
        return a.int_value() < b.int_value() ? -1 : (a.int_value() > b.int_value() ? 1 : 0);
    }
    if (a.kind() == K::Int) return ::zarvell::compare_int_float(a.int_value(), b.float_value());
    if (b.kind() == K::Int) {
        const int c = ::zarvell::compare_int_float(b.int_value(), a.float_value());
        return c == 2 ? 2 : -c;
    }
    const double x = a.float_value(), y = b.float_value();
    return x < y ? -1 : (x > y ? 1 : (x == y ? 0 : 2));
}

inline bool compare(int op, const Amount& a, const Amount& b, const std::source_location& where) {
    if (!is_native(a) || !is_native(b)) return object_compare(op, a, b, where);
    const int c = compare_native(a, b);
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

// Python's a * b, a + b, a - b.
inline Amount mul(const Amount& a, const Amount& b, std::source_location where = std::source_location::current()) {
    using K = Amount::Kind;
    if (a.kind() == K::Int && b.kind() == K::Int) {
        std::int64_t r;
        if (!wide::mul_overflow(a.int_value(), b.int_value(), &r)) return Amount::of_int(r);
    } else if (detail::is_native(a) && detail::is_native(b)) {
        return Amount::of_float(detail::as_double(a) * detail::as_double(b));
    }
    return detail::object_arithmetic(detail::Op::Mul, a, b, where);
}

inline Amount add(const Amount& a, const Amount& b, std::source_location where = std::source_location::current()) {
    using K = Amount::Kind;
    if (a.kind() == K::Int && b.kind() == K::Int) {
        std::int64_t r;
        if (!wide::add_overflow(a.int_value(), b.int_value(), &r)) return Amount::of_int(r);
    } else if (detail::is_native(a) && detail::is_native(b)) {
        return Amount::of_float(detail::as_double(a) + detail::as_double(b));
    }
    return detail::object_arithmetic(detail::Op::Add, a, b, where);
}

inline Amount sub(const Amount& a, const Amount& b, std::source_location where = std::source_location::current()) {
    using K = Amount::Kind;
    if (a.kind() == K::Int && b.kind() == K::Int) {
        std::int64_t r;
        if (!wide::sub_overflow(a.int_value(), b.int_value(), &r)) return Amount::of_int(r);
    } else if (detail::is_native(a) && detail::is_native(b)) {
        return Amount::of_float(detail::as_double(a) - detail::as_double(b));
    }
    return detail::object_arithmetic(detail::Op::Sub, a, b, where);
}

// Python's true division a / b. Native only where one IEEE division gives
// the interpreter's correctly rounded quotient; a zero divisor goes to the
// interpreter for its own error.
inline Amount div(const Amount& a, const Amount& b, std::source_location where = std::source_location::current()) {
    using K = Amount::Kind;
    constexpr std::int64_t exact = std::int64_t{1} << 53;
    if (detail::is_native(a) && detail::is_native(b)) {
        const bool small_ints = (a.kind() == K::Float || (a.int_value() <= exact && a.int_value() >= -exact)) &&
                                (b.kind() == K::Float || (b.int_value() <= exact && b.int_value() >= -exact));
        const double divisor = detail::as_double(b);
        if (small_ints && divisor != 0.0) return Amount::of_float(detail::as_double(a) / divisor);
    }
    return detail::object_arithmetic(detail::Op::Div, a, b, where);
}

// The built-in round(a, 2); an int is returned unchanged.
inline Amount round2(const Amount& a, std::source_location where = std::source_location::current()) {
    switch (a.kind()) {
        case Amount::Kind::Int: return a;
        case Amount::Kind::Float: return Amount::of_float(round2(a.float_value()));
        default: return detail::object_round2(a, where);
    }
}

// Python's comparison operators, each with the truth of its result.
inline bool less(const Amount& a, const Amount& b, std::source_location where = std::source_location::current()) {
    return detail::compare(Py_LT, a, b, where);
}
inline bool less_equal(const Amount& a, const Amount& b, std::source_location where = std::source_location::current()) {
    return detail::compare(Py_LE, a, b, where);
}
inline bool greater(const Amount& a, const Amount& b, std::source_location where = std::source_location::current()) {
    return detail::compare(Py_GT, a, b, where);
}
inline bool greater_equal(const Amount& a, const Amount& b, std::source_location where = std::source_location::current()) {
    return detail::compare(Py_GE, a, b, where);
}
inline bool equal(const Amount& a, const Amount& b, std::source_location where = std::source_location::current()) {
    return detail::compare(Py_EQ, a, b, where);
}
inline bool not_equal(const Amount& a, const Amount& b, std::source_location where = std::source_location::current()) {
    return detail::compare(Py_NE, a, b, where);
}

}  // namespace zarvell
