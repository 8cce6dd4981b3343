// Placing the stake of a pass as chips, and settling a spin once it is over.
#include <climits>
#include <utility>

#include "boundary/calls.hpp"
#include "boundary/errors.hpp"
#include "rules/live.hpp"
#include "strategy/host/host.hpp"
#include "strategy/live/live_state.hpp"

namespace zarvell {

using boundary::check;
using boundary::Ref;

namespace {

// `chip, count = item`, with the interpreter's messages for a bad item.
std::pair<Ref, Ref> unpack_pair(PyObject* item) {
    if ((PyTuple_CheckExact(item) || PyList_CheckExact(item)) && PySequence_Fast_GET_SIZE(item) == 2) {
        PyObject** pair = PySequence_Fast_ITEMS(item);
        return {Ref::borrow(pair[0]), Ref::borrow(pair[1])};
    }
    PyObject* raw_iterator = PyObject_GetIter(item);
    if (raw_iterator == nullptr) {
        if (PyErr_ExceptionMatches(PyExc_TypeError) && Py_TYPE(item)->tp_iter == nullptr &&
            !PySequence_Check(item)) {
            PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object", Py_TYPE(item)->tp_name);
        }
        boundary::fail();
    }
    Ref iterator = Ref::steal(raw_iterator);
    Ref values[2];
    for (int i = 0; i < 2; ++i) {
        values[i] = Ref::steal(PyIter_Next(iterator.get()));
        if (!values[i]) {
            if (!PyErr_Occurred()) {
                PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected 2, got %d)", i);
            }
            boundary::fail();
        }
    }
    if (Ref extra = Ref::steal(PyIter_Next(iterator.get()))) {
        PyErr_SetString(PyExc_ValueError, "too many values to unpack (expected 2)");
        boundary::fail();
    }
    if (PyErr_Occurred()) boundary::fail();
    return {std::move(values[0]), std::move(values[1])};
}

// How many clicks `range(count)` makes.
long long click_count(PyObject* count) {
    Ref index = check(PyNumber_Index(count));
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
    if (overflow != 0) return overflow > 0 ? LLONG_MAX : 0;
    return n;
}

// Requests the chips for `amount` and clicks them onto one field:
// `field(casino, table[, field_number])`, each click followed by a pause.
void place_chips(const LiveRun& run, const Amount& amount, PyObject* field, PyObject* field_number) {
    const Names& n = names();
    Ref amount_object = amount.object();
    Ref combination = corvane(n.find_best_combination,
                              {run.casino, run.table, run.currency, amount_object.get(), run.version});
    Ref items = boundary::call_method(combination.get(), n.items, {});
    Ref iterator = check(PyObject_GetIter(items.get()));
    // Both dozens are clicked with the balance from before this bet's deduction.
    Ref balance = run.rules.balance().object();
    Ref initial_balance = run.rules.initial_balance().object();
    while (Ref item = Ref::steal(PyIter_Next(iterator.get()))) {
        auto [chip, count] = unpack_pair(item.get());
        corvane(n.click_at_base_unit, {run.casino, run.table, run.currency, chip.get(), balance.get(),
                                       initial_balance.get(), run.version});
        const long long clicks = click_count(count.get());
        for (long long click = 0; click < clicks; ++click) {
            if (field_number != nullptr) {
                corvane(field, {run.casino, run.table, field_number});
            } else {
                corvane(field, {run.casino, run.table});
            }
            pause(live_constants().click_pause);
        }
    }
    if (PyErr_Occurred()) boundary::fail();
}

bool equals(PyObject* a, PyObject* b) {
    Ref same = check(PyObject_RichCompare(a, b, Py_EQ));
    return boundary::truth(same.get());
}

}  // namespace

bool place_bet(LiveRun& run) {
    record_point(run);  // the balance before this bet, even when the bet is not placed
    Progression& rules = run.rules;
    const auto multiplier = [](std::int64_t step) { return host_multiplier(step); };
    const auto over_color = [&run](const Amount& stake) { return greater(stake, run.max_color); };
    const auto over_dozen = [&run](const Amount& half) { return greater(half, run.max_dozen); };
    const auto stops = [&](const Progression& r) { return rules::live_stake_stops(r, over_color, over_dozen); };
    // The stake is deducted only after every chip is down, so a failed click leaves the balance alone.
    const auto place = [&run](const Progression& r) {
        if (r.phase() == Phase::Red) {
            place_chips(run, r.placed_stake(), names().click_on_red, nullptr);
        } else {
            // Two separate requests: one per dozen field.
            place_chips(run, r.half_stake(), names().click_on_twelve, constants().int_1);
            place_chips(run, r.half_stake(), names().click_on_twelve, constants().int_2);
        }
    };
    if (!rules::place_stake(rules, multiplier, stops, place)) return false;
    if (boundary::truth(run.live_stats)) {
        Ref stake = rules.placed_stake().object();
        show_on_graph(run, stake.get());
    }
    return true;
}

void settle_spin(LiveRun& run) {
    ++run.spin;
    pause(live_constants().spin_pause);
    Ref result = corvane(names().result_check, {run.casino, run.table, constants().int_1});
    Progression& rules = run.rules;
    const auto multiplier = [](std::int64_t step) { return host_multiplier(step); };
    rules::settle_spin(
        rules, bet_wins(rules.phase(), result.get()), multiplier,
        [&run] { return equals(run.table, live_constants().refund_table); },
        [&result] { return equals(result.get(), constants().int_0); });
}

}  // namespace zarvell
