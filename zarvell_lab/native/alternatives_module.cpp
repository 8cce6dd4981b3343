// The other ways to play a run, and what runs add up to, as the extension
// module zarvell_lab._alternatives. Amounts are ints of cents; the work runs
// without the GIL and stops for a pending signal.
#include <Python.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "boundary/calls.hpp"
#include "boundary/errors.hpp"
#include "boundary/functions.hpp"
#include "boundary/parameters.hpp"
#include "rules/live.hpp"
#include "zarvell_lab/native/alternatives.hpp"
#include "zarvell_lab/native/chain.hpp"
#include "zarvell_lab/native/released.hpp"
#include "zarvell_lab/native/spin_tail.hpp"

namespace zarvell::alternatives {
namespace {

using boundary::check;
using boundary::Ref;
using exact::Released;
using exact::without_gil;

// Takes over the reference in `value` and fails on null, so a caller can pass the fresh result of
// a PyFloat or PyLong constructor without testing it. PyDict_SetItemString adds a reference of its
// own, and `owned` gives back the first one even when the insertion fails.
void set_item(PyObject* dict, const char* key, PyObject* value) {
    Ref owned = check(value);
    boundary::check_status(PyDict_SetItemString(dict, key, owned.get()));
}

// Reads one amount and names it by `what` in the error text. Both bounds belong to the range: 2^50
// and -2^50 pass, and 2^50 + 1 raises an OverflowError. The sign is not judged here; a caller that
// needs a positive amount tests that itself. The GIL has to be held.
Cents to_cents(PyObject* value, const char* what) {
    if (!PyLong_Check(value)) {
        PyErr_Format(PyExc_TypeError, "%s must be an int of cents, not %.200s", what, Py_TYPE(value)->tp_name);
        boundary::fail();
    }
    const long long n = PyLong_AsLongLong(value);
    // -1 is both a valid amount and the mark of a failed conversion, so the pending error tells
    // them apart: a value of -1 cent goes on, an int beyond 64 bits stops here.
    if (n == -1 && PyErr_Occurred()) boundary::fail();
    // Sums of a few of them stay far inside 64 bits.
    if (n > (Cents{1} << 50) || n < -(Cents{1} << 50)) {
        PyErr_Format(PyExc_OverflowError, "%s %R is beyond the amounts the analysis adds up", what, value);
        boundary::fail();
    }
    return n;
}

// A list of ints of cents, or of (cents, chance) pairs.
std::vector<Cents> cents_list(PyObject* sequence, const char* what) {
    // A list or tuple is used as it is, and another iterable is first copied into a list. The
    // items read below are borrowed from `fast`, which therefore has to outlive the loop.
    Ref fast = check(PySequence_Fast(sequence, what));
    std::vector<Cents> out;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(fast.get());
    for (Py_ssize_t i = 0; i < n; ++i) out.push_back(to_cents(PySequence_Fast_GET_ITEM(fast.get(), i), what));
    return out;
}

// Turns the caller's outcomes into pairs sorted by change. It checks each pair by itself: neither
// the sum of the chances nor an empty list is judged here, so both go on to the analysis as given.
Spread spread_of(PyObject* sequence) {
    Ref fast = check(PySequence_Fast(sequence, "the outcomes must be (change in cents, chance) pairs"));
    Spread out;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(fast.get());
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* pair = PySequence_Fast_GET_ITEM(fast.get(), i);
        // PySequence_Fast alone would also take a string or a dict as a pair, so the kind of
        // container is tested first.
        if (!PyTuple_Check(pair) && !PyList_Check(pair)) {
            boundary::fail_with(PyExc_TypeError, "the outcomes must be (change in cents, chance) pairs");
        }
        Ref items = check(PySequence_Fast(pair, "an outcome"));
        if (PySequence_Fast_GET_SIZE(items.get()) != 2) {
            boundary::fail_with(PyExc_ValueError, "an outcome is a (change in cents, chance) pair");
        }
        const Cents change = to_cents(PySequence_Fast_GET_ITEM(items.get(), 0), "a change");
        const double chance = PyFloat_AsDouble(PySequence_Fast_GET_ITEM(items.get(), 1));
        if (chance == -1 && PyErr_Occurred()) boundary::fail();
        // Written as a negated range so that NaN, which fails both comparisons, is refused along
        // with -0.5 and 1.5.
        if (!(chance >= 0 && chance <= 1)) boundary::fail_with(PyExc_ValueError, "a chance is between 0 and 1");
        // An outcome with chance 0 is dropped and adds nothing to the spread, although its change
        // has been checked by then.
        if (chance > 0) out.emplace_back(change, chance);
    }
    // Pairs compare by change first and by chance second: (500, 0.3) and (-100, 0.7) come out with
    // -100 in front. Equal changes stay separate entries, since nothing merges them here.
    std::sort(out.begin(), out.end());
    return out;
}

// The caller's cancellation check: None, or a callable run every few
// milliseconds beside the signal handlers; what it raises ends the work.
PyObject* to_check(PyObject* check) {
    if (check == nullptr || check == Py_None) return nullptr;
    if (!PyCallable_Check(check)) {
        PyErr_Format(PyExc_TypeError, "check must be None or callable, not %.200s", Py_TYPE(check)->tp_name);
        boundary::fail();
    }
    return check;
}

// Runs `work` without the GIL.
template <class Work>
auto solved(PyObject* check, Work&& work) {
    // to_check runs before without_gil is entered, so a wrong `check` is refused while the GIL is
    // still held. `pace` refers to `released` and is valid only during this call, so `work` must
    // not keep it. `work` must not touch Python objects either.
    return without_gil(to_check(check), [&](Released& released) {
        const Pacer pace = [&released] { released.pace(); };
        return work(pace);
    });
}

// The work's own exceptions: work too large for a player's wait is a
// ValueError, amounts whose arithmetic the analysis cannot reproduce an
// OverflowError, both with their text. A refused input (invalid_argument)
// and an int overflow read as the standard mapping has them.
bool translate(const std::exception& error) noexcept {
    // Both types derive from std::logic_error, as does std::invalid_argument, so the test is for
    // the exact branches and not for the shared base. Returning false leaves the error indicator
    // unset.
    if (dynamic_cast<const std::length_error*>(&error) != nullptr) {
        PyErr_SetString(PyExc_ValueError, error.what());
        return true;
    }
    if (dynamic_cast<const std::domain_error*>(&error) != nullptr) {
        PyErr_SetString(PyExc_OverflowError, error.what());
        return true;
    }
    return false;
}

// Indexed by the numeric value of a play's bet, so the order must follow that enumeration, and a
// new bet needs its name here before run_object meets it.
constexpr const char* bet_names[] = {"red", "dozen", "two dozens"};

// Builds the result dict and needs the GIL, so it is called after the work has returned. A failure
// part of the way through leaves the Refs to free what has been made, including a list whose later
// places are still null.
PyObject* run_object(const RunOutcome& r) {
    Ref dict = check(PyDict_New());
    Ref ends = check(PyList_New(static_cast<Py_ssize_t>(r.ends.size())));
    for (std::size_t k = 0; k < r.ends.size(); ++k) {
        // PyList_SET_ITEM steals the reference, hence the release(). The arguments are cast
        // because Py_BuildValue is variadic and reads exactly a long long for L and a double for
        // d.
        PyList_SET_ITEM(ends.get(), static_cast<Py_ssize_t>(k),
                        check(Py_BuildValue("(Ld)", static_cast<long long>(r.ends[k].first), r.ends[k].second))
                            .release());
    }
    boundary::check_status(PyDict_SetItemString(dict.get(), "ends", ends.get()));
    Ref plays = check(PyList_New(static_cast<Py_ssize_t>(r.plays.size())));
    for (std::size_t k = 0; k < r.plays.size(); ++k) {
        const auto& [money, play] = r.plays[k];
        PyList_SET_ITEM(plays.get(), static_cast<Py_ssize_t>(k),
                        check(Py_BuildValue("(LsL)", static_cast<long long>(money),
                                            bet_names[static_cast<std::size_t>(play.bet)],
                                            static_cast<long long>(play.stake)))
                            .release());
    }
    boundary::check_status(PyDict_SetItemString(dict.get(), "plays", plays.get()));
    set_item(dict.get(), "spins", PyFloat_FromDouble(r.spins));
    set_item(dict.get(), "staked", PyFloat_FromDouble(r.staked));
    set_item(dict.get(), "longer", PyFloat_FromDouble(r.longer));
    set_item(dict.get(), "states", PyLong_FromSize_t(r.states));
    return dict.release();
}

// The parameters of each function, written once: (name, PyArg_ParseTuple
// unit, field, shown default).
#define ALTERNATIVES_RUN_PARAMETERS(P)                                                                  \
    P(kind, 's', const char*, nullptr) P(start, 'O', PyObject*, nullptr) P(floor, 'O', PyObject*, nullptr) \
    P(target, 'O', PyObject*, nullptr) P(refunds_zero, 'p', int, nullptr) P(stakes, 'O', PyObject*, nullptr) \
    P(max_red, 'O', PyObject*, nullptr) P(max_dozen, 'O', PyObject*, nullptr) P(stake, 'O', PyObject*, nullptr) \
    P(long_spins, 'L', long long, nullptr) P(max_states, 'n', Py_ssize_t, nullptr) P(check, 'O', PyObject*, "None")
// The C type of a field has to match its unit, because PyArg_ParseTuple writes through an untyped
// pointer: 'i' needs an int, 'n' a Py_ssize_t. Amounts come as plain objects so that to_cents can
// check them and name them in its errors. Such objects are borrowed from the argument tuple.
#define ALTERNATIVES_SUM_PARAMETERS(P)                                                                \
    P(outcomes, 'O', PyObject*, nullptr) P(runs, 'i', int, nullptr) P(max_states, 'n', Py_ssize_t, nullptr) \
    P(check, 'O', PyObject*, "None")
#define ALTERNATIVES_BANKROLL_PARAMETERS(P)                                                             \
    P(outcomes, 'O', PyObject*, nullptr) P(money, 'O', PyObject*, nullptr) P(target, 'O', PyObject*, nullptr) \
    P(max_states, 'n', Py_ssize_t, nullptr) P(check, 'O', PyObject*, "None")
// The amounts and maxima stay objects here because to_num keeps ints and floats apart, and a
// maximum may also be None. The table's name is taken as a str object, which lets its length be
// read along with its text.
#define ALTERNATIVES_LIVE_LONGER_PARAMETERS(P)                                                          \
    P(base_unit, 'O', PyObject*, nullptr) P(initial_balance, 'O', PyObject*, nullptr)                   \
    P(goal, 'O', PyObject*, nullptr) P(max_loss, 'O', PyObject*, nullptr) P(multiplier, 'O', PyObject*, nullptr) \
    P(table, 'U', PyObject*, nullptr) P(half_back_on_zero, 'p', int, nullptr) P(max_color, 'O', PyObject*, nullptr) \
    P(max_dozen, 'O', PyObject*, nullptr) P(protocol, 's', const char*, nullptr) P(spins, 'L', long long, nullptr) \
    P(max_step, 'L', long long, nullptr) P(max_states, 'n', Py_ssize_t, nullptr) P(check, 'O', PyObject*, "None")

struct RunArguments {
    BOUNDARY_TUPLE_PARAMETERS(ALTERNATIVES_RUN_PARAMETERS)
};
struct SumArguments {
    BOUNDARY_TUPLE_PARAMETERS(ALTERNATIVES_SUM_PARAMETERS)
};
struct BankrollArguments {
    BOUNDARY_TUPLE_PARAMETERS(ALTERNATIVES_BANKROLL_PARAMETERS)
};
struct LiveLongerArguments {
    BOUNDARY_TUPLE_PARAMETERS(ALTERNATIVES_LIVE_LONGER_PARAMETERS)
};

// The rows of the table below, in the order of publication.
enum Function : std::size_t { RunRow, LiveLongerRow, SumOfRunsRow, BankrollRow };

// Declared ahead because the rows need the addresses of the entries, while the entries need
// `state`, which is built from the rows.
PyObject* run_entry(PyObject*, PyObject* args);
PyObject* live_longer_entry(PyObject*, PyObject* args);
PyObject* sum_entry(PyObject*, PyObject* args);
PyObject* bankroll_entry(PyObject*, PyObject* args);

// The order must match the Function enumeration, whose values the entries pass to call_tuple:
// LiveLongerRow is 1, so live_longer is the second row. Moving a row means moving its enumerator
// too.
constexpr boundary::FunctionRow rows[] = {
    boundary::tuple_row<RunArguments>(
        "run", run_entry,
        "One run of flat red, bold red or the best play, exactly, in cents. `check` is None or a callable run every "
        "few milliseconds; what it raises ends the work."),
    boundary::tuple_row<LiveLongerArguments>("live_longer", live_longer_entry,
                                             "The chance that a live run settles more than `spins` spins."),
    boundary::tuple_row<SumArguments>("sum_of_runs", sum_entry,
                                      "The distribution of the sum of `runs` runs: (lowest, step, chances)."),
    boundary::tuple_row<BankrollArguments>(
        "bankroll", bankroll_entry,
        "Runs from `money` until `target` or until a run could lose more than is left."),
};

// Process-wide and free of interpreter objects, so that every interpreter
// of the process may load the module: the function table (its method
// entries made once, by the first import) and the module definition.
struct ModuleState {
    boundary::FunctionTable functions{"zarvell_lab._alternatives", rows, boundary::RecursionNote::None, translate};
    std::once_flag prepared;
    // The zero entry ends the list. Before Python 3.12 it is the first of the two places, and the
    // second is zeroed as well.
    PyModuleDef_Slot slots[2] = {
#if PY_VERSION_HEX >= 0x030C0000
        {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
#endif
        {0, nullptr},
    };
    // The size of 0 means that a module keeps no state of its own, which also permits its creation
    // in several interpreters. The null method table is filled in by PyInit__alternatives before
    // the definition is handed out.
    PyModuleDef definition = {
        PyModuleDef_HEAD_INIT, "zarvell_lab._alternatives", "Other ways to play a run, and what runs add up to.", 0,
        nullptr, slots, nullptr, nullptr, nullptr,
    };
} state;

PyObject* run_entry(PyObject*, PyObject* args) {
    return state.functions.call_tuple<RunArguments>(RunRow, args, [](const RunArguments& a) -> PyObject* {
        const Amounts amounts{to_cents(a.start, "start"), to_cents(a.floor, "floor"), to_cents(a.target, "target")};
        Table table;
        table.rules.half_back_on_zero = a.refunds_zero != 0;
        table.stakes = cents_list(a.stakes, "stakes");
        // Sorting puts the smallest stake in front, so one comparison covers the whole list: 500,
        // -100, 200 becomes -100, 200, 500 and is refused. An empty list passes.
        std::sort(table.stakes.begin(), table.stakes.end());
        if (!table.stakes.empty() && table.stakes.front() <= 0) {
            boundary::fail_with(PyExc_ValueError, "stakes are above zero");
        }
        table.max_red = to_cents(a.max_red, "max_red");
        table.max_dozen = to_cents(a.max_dozen, "max_dozen");
        // Converted for every kind, so `stake` must be an int of cents even where it is not used;
        // its sign matters for 'flat' alone.
        const Cents flat = to_cents(a.stake, "stake");
        const std::string_view name(a.kind);
        if (name != "flat" && name != "bold" && name != "best" && name != "best red") {
            boundary::fail_with(PyExc_ValueError, "kind is 'flat', 'bold', 'best' or 'best red'");
        }
        if (name == "flat" && flat <= 0) boundary::fail_with(PyExc_ValueError, "a flat stake is above zero");
        // Tested before the cast to size_t, which would turn -1 into an enormous limit. max_states
        // has to be at least 1, while long_spins may be 0.
        if (a.max_states < 1 || a.long_spins < 0) boundary::fail_with(PyExc_ValueError, "limits are not negative");
        const auto states = static_cast<std::size_t>(a.max_states);
        const long long long_spins = a.long_spins;
        // The lambda reads C++ values only, as it runs without the GIL; `name` views text held by
        // the argument tuple. The kinds were checked above, so what reaches the last line is
        // 'best' or 'best red', and the comparison there becomes the flag that tells them apart.
        const RunOutcome outcome = solved(a.check, [&](const Pacer& pace) {
            if (name == "flat") return flat_red(amounts, table, flat, long_spins, states, pace);
            if (name == "bold") return bold_red(amounts, table, long_spins, states, pace);
            return best_play(amounts, table, name == "best red", long_spins, states, pace);
        });
        return run_object(outcome);
    });
}

PyObject* sum_entry(PyObject*, PyObject* args) {
    return state.functions.call_tuple<SumArguments>(SumOfRunsRow, args, [](const SumArguments& a) -> PyObject* {
        const Spread run = spread_of(a.outcomes);
        if (a.max_states < 1) boundary::fail_with(PyExc_ValueError, "max_states is above zero");
        const Sum sum = solved(a.check, [&](const Pacer& pace) {
            return sum_of_runs(run, a.runs, static_cast<std::size_t>(a.max_states), pace);
        });
        Ref chances = check(PyList_New(static_cast<Py_ssize_t>(sum.chances.size())));
        for (std::size_t k = 0; k < sum.chances.size(); ++k) {
            PyList_SET_ITEM(chances.get(), static_cast<Py_ssize_t>(k), check(PyFloat_FromDouble(sum.chances[k])).release());
        }
        // The O unit adds a reference to the list, so `chances` keeps its own and drops it on
        // return; releasing it here would leak the list.
        return check(Py_BuildValue("(LLO)", static_cast<long long>(sum.lowest), static_cast<long long>(sum.step),
                                   chances.get()))
            .release();
    });
}

PyObject* bankroll_entry(PyObject*, PyObject* args) {
    return state.functions.call_tuple<BankrollArguments>(BankrollRow, args, [](const BankrollArguments& a) -> PyObject* {
        const Spread run = spread_of(a.outcomes);
        // Both amounts are read before the GIL is released, and how they compare with each other
        // is not tested here.
        const Cents m = to_cents(a.money, "money"), t = to_cents(a.target, "target");
        if (a.max_states < 1) boundary::fail_with(PyExc_ValueError, "max_states is above zero");
        const Bankroll b = solved(a.check, [&](const Pacer& pace) {
            return bankroll(run, m, t, static_cast<std::size_t>(a.max_states), pace);
        });
        Ref dict = check(PyDict_New());
        set_item(dict.get(), "chance_target", PyFloat_FromDouble(b.chance_target));
        set_item(dict.get(), "expected_runs", PyFloat_FromDouble(b.expected_runs));
        set_item(dict.get(), "states", PyLong_FromSize_t(b.states));
        return dict.release();
    });
}

// --- how long a Zarvell run lasts at the table ---------------------------------

// Exact ints and floats only, as the exact analysis takes them.
exact::Num to_num(PyObject* value, const char* what) {
    // An instance of a float subclass fails this test and the next one, and so ends in the
    // TypeError below.
    if (PyFloat_CheckExact(value)) return exact::Num::of_float(PyFloat_AS_DOUBLE(value));
    if (PyLong_Check(value)) {
        int overflow = 0;
        // Overflow is reported through the flag with no exception set, which leaves room for a
        // message that names the parameter. For 2**63 the result is -1 with `overflow` at 1; a
        // plain -1 has it at 0 and goes on as a value.
        const long long n = PyLong_AsLongLongAndOverflow(value, &overflow);
        if (n == -1 && PyErr_Occurred()) boundary::fail();
        if (overflow != 0) {
            PyErr_Format(PyExc_OverflowError, "%s %R is beyond the 64-bit integers the analysis handles", what, value);
            boundary::fail();
        }
        return exact::Num::of_int(n);
    }
    PyErr_Format(PyExc_TypeError, "%s must be an int or a float, not %.200s", what, Py_TYPE(value)->tp_name);
    boundary::fail();
}

// None means that there is no maximum, which differs from 0: a 0 is kept as a maximum of zero.
std::optional<exact::Num> to_maximum(PyObject* value, const char* what) {
    if (value == Py_None) return std::nullopt;
    return to_num(value, what);
}

PyObject* live_longer_entry(PyObject*, PyObject* args) {
    return state.functions.call_tuple<LiveLongerArguments>(LiveLongerRow, args, [](const LiveLongerArguments& a) -> PyObject* {
        const exact::Amounts amounts{to_num(a.base_unit, "base_unit"), to_num(a.initial_balance, "initial_balance"),
                                     to_num(a.goal, "goal"), to_num(a.max_loss, "max_loss")};
        // Borrowed from the argument tuple, which outlives the work, so the lambda below can hold
        // the bare pointer.
        PyObject* multiplier = a.multiplier;
        if (!PyCallable_Check(multiplier)) boundary::fail_with(PyExc_TypeError, "multiplier must be callable");
        exact::LiveTable table;
        // The strategy's balance goes by the table's name, the money by the table's own rule.
        Py_ssize_t size = 0;
        // The UTF-8 text belongs to the str object and must not be freed. A str with a lone
        // surrogate cannot be encoded and gives null with the error already set.
        const char* table_name = PyUnicode_AsUTF8AndSize(a.table, &size);
        if (table_name == nullptr) boundary::fail();
        table.refunds_zero = rules::balance_refunds_zero(std::string_view(table_name, static_cast<std::size_t>(size)));
        table.rules.half_back_on_zero = a.half_back_on_zero != 0;
        table.max_color = to_maximum(a.max_color, "max_color");
        table.max_dozen = to_maximum(a.max_dozen, "max_dozen");
        const std::string_view name(a.protocol);
        if (name != "reference" && name != "same pass") {
            boundary::fail_with(PyExc_ValueError, "protocol must be 'reference' or 'same pass'");
        }
        // Zero passes for all three, so max_states may be 0 here, where the other functions want
        // at least 1. The test again has to precede the cast to size_t.
        if (a.spins < 0 || a.max_step < 0 || a.max_states < 0) {
            boundary::fail_with(PyExc_ValueError, "limits are not negative");
        }
        // Stays ahead of the release of the GIL, because the text of base_unit comes from its
        // repr, which can run Python code. It is passed as a function, so it need not be made for
        // a unit that is accepted.
        rules::require_run_ends(amounts.base_unit, "live_longer", [&a] { return boundary::repr_text(a.base_unit); });
        // Two fields are set from the arguments; others, such as max_factorised, keep what Limits
        // gives them.
        exact::Limits limits;
        limits.max_step = a.max_step;
        limits.max_states = static_cast<std::size_t>(a.max_states);
        const long long spins = a.spins;
        const auto protocol_of = name == "reference" ? exact::Protocol::Reference : exact::Protocol::SamePass;
        // Calls without_gil directly instead of solved, because the multiplier needs `released`
        // itself to take the GIL back.
        const double longer = without_gil(to_check(a.check), [&](Released& released) {
            const Pacer pace = [&released] { released.pace(); };
            // F(step) from the caller, with the GIL taken back for it.
            const exact::Multiplier f = [multiplier, &released](std::int64_t step) {
                // `index` and `value` live inside the inner lambda, so their references are
                // dropped while the GIL is held; only the Num, which is plain C++ data, leaves it.
                // A result that is neither an int nor a float fails in to_num.
                return released.with_gil([&] {
                    Ref index = check(PyLong_FromLongLong(step));
                    Ref value = boundary::call(multiplier, {index.get()});
                    return to_num(value.get(), "a multiplier");
                });
            };
            return exact::live_spins_beyond(amounts, f, table, protocol_of, limits, pace, spins);
        });
        return check(PyFloat_FromDouble(longer)).release();
    });
}

}  // namespace
}  // namespace zarvell::alternatives

// The interpreter finds this function by name: PyInit_ followed by the last part of the module's
// name, whose own underscore makes two in a row.
PyMODINIT_FUNC PyInit__alternatives() {
    using zarvell::alternatives::state;
    try {
        // The method entries are made once for every interpreter, which may
        // run this at the same time.
        boundary::as_interpreter_error([] {
            // If prepare() throws, the flag stays unset and the next import tries again. Other
            // threads wait here until the first has finished, so none goes on with m_methods still
            // null.
            std::call_once(state.prepared, [] {
                state.functions.prepare();
                state.definition.m_methods = state.functions.methods();
            });
        });
    } catch (const boundary::ErrorSet&) {
        return nullptr;
    }
    // Returns the definition and not a module: the interpreter then creates its own module from
    // it, which is why `state` has to live as long as the process.
    return PyModuleDef_Init(&state.definition);
}
