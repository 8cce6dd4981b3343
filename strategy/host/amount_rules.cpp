/*
 * Builds a run from the caller's objects, refuses one that would never end, and decides whether a
 * spun number wins the bet of a phase.
 */
#include "strategy/host/amount_rules.hpp"

#include "boundary/calls.hpp"
#include "boundary/errors.hpp"
#include "strategy/host/state.hpp"

namespace zarvell {
namespace {

// PySequence_Contains gives -1 when a comparison raises, so the status is checked before it is
// read as a truth value; otherwise an error would count as a hit.
bool in_list(PyObject* list, PyObject* number, const std::source_location& where) {
    return boundary::check_status(PySequence_Contains(list, number), where) != 0;
}

}  // namespace

Progression start_run(const RunAmounts& amounts) {
    return Progression(Amount::of(amounts.base_unit), Amount::of(amounts.initial_balance), Amount::of(amounts.goal),
                       Amount::of(amounts.max_loss));
}

void require_positive_base_unit(const Progression& run, const char* function) {
    rules::require_run_ends(run.base_unit(), function, [&run] {
        const boundary::Ref shown = run.base_unit().object();
        return boundary::repr_text(shown.get());
    });
}

bool bet_wins(Phase phase, PyObject* number, std::source_location where) {
    auto* digits = reinterpret_cast<PyLongObject*>(number);
    // Only an exact, compact int skips the lists: 5.0 or True is compared by Python's own
    // equality, under which they match 5 and 1.
    if (PyLong_CheckExact(number) && PyUnstable_Long_IsCompact(digits)) {
        return rules::bet_wins_fast(phase, PyUnstable_Long_CompactValue(digits));
    }
    const Constants& c = constants();
    if (phase == Phase::Red) return in_list(c.red, number, where);
    return in_list(c.first_dozen, number, where) || in_list(c.second_dozen, number, where);
}

}  // namespace zarvell
