/*
 * Tests a spun number against the red or dozens bet and sets up the starting amounts of a run. The
 * test has two routes, arithmetic for ordinary small ints and list membership for other objects.
 * Both must give the same answer, so a change to the table lists needs a matching change in the
 * bit mask and the range limit.
 */
#include "strategy/analysis/progression.hpp"

#include "strategy/frame/state.hpp"

namespace zarvell {
namespace {

// Bit n set for every red number n.
constexpr std::uint64_t red_numbers = (1ull << 1) | (1ull << 3) | (1ull << 5) | (1ull << 7) |
                                      (1ull << 9) | (1ull << 12) | (1ull << 14) | (1ull << 16) |
                                      (1ull << 18) | (1ull << 19) | (1ull << 21) | (1ull << 23) |
                                      (1ull << 25) | (1ull << 27) | (1ull << 30) | (1ull << 32) |
                                      (1ull << 34) | (1ull << 36);

bool in_list(PyObject* list, PyObject* number, const std::source_location& where) {
    return boundary::check_status(PySequence_Contains(list, number), where) != 0;
}

}  // namespace

bool bet_wins(Phase phase, PyObject* number, std::source_location where) {
    // The exact type check keeps out bool and int subclasses, which may define their own equality;
    // those take the list route.
    if (PyLong_CheckExact(number) && PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject*>(number))) {
        const Py_ssize_t n = PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject*>(number));
        // The bounds come first because shifting a 64-bit value by a negative count or by 64 is
        // undefined. For 3 bit 3 is set and red wins; for 37 the bit is clear.
        if (phase == Phase::Red) return n >= 0 && n < 64 && ((red_numbers >> n) & 1) != 0;
        return n >= 1 && n <= 24;
    }
    const Constants& c = constants();
    if (phase == Phase::Red) return in_list(c.red, number, where);
    return in_list(c.first_dozen, number, where) || in_list(c.second_dozen, number, where);
}

Progression::Progression(PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                         PyObject* max_loss)
    : base_unit_(Amount::of(base_unit)) {
    initial_balance_ = round2(Amount::of(initial_balance));
    max_loss_ = round2(Amount::of(max_loss));
    goal_ = round2(Amount::of(goal));
    balance_ = round2(initial_balance_);
    // With a base unit of 1.234 the first stake is 1.23, while base_unit_ keeps 1.234 for later
    // products.
    bet_amount_ = round2(base_unit_);
}

void Progression::require_positive_base_unit(const char* function) const {
    // A NaN is unordered, so it fails this test too and is refused like zero.
    if (greater(base_unit_, Amount::of_int(0))) return;
    boundary::Ref shown = base_unit_.object();
    PyErr_Format(PyExc_ValueError,
                 "%s() needs a base_unit greater than zero, got %R: such a run never ends",
                 function, shown.get());
    boundary::fail();
}

}  // namespace zarvell
