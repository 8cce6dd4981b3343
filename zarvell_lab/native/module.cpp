// The exact analysis as the extension module zarvell_lab._exact: the chains
// of a simulated and of a live run over plain ints and floats, and round2 for comparing our rounding with
// the interpreter's.
#include <Python.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <string_view>
#include <stdexcept>
#include <vector>

#include "boundary/calls.hpp"
#include "boundary/errors.hpp"
#include "boundary/functions.hpp"
#include "boundary/module_setup.hpp"
#include "boundary/parameters.hpp"
#include "boundary/single_module.hpp"
#include "rules/live.hpp"
#include "rules/offline.hpp"
#include "zarvell_lab/native/chain.hpp"
#include "zarvell_lab/native/lookup.hpp"
#include "zarvell_lab/native/released.hpp"
#include "zarvell_lab/native/state_values.hpp"

namespace zarvell::exact {
namespace {

using boundary::check;
using boundary::Ref;

// Only exact floats: a float subclass may bring its own arithmetic or
// rounding, which the chain would not reproduce.
Num to_num(PyObject* value, const char* what) {
    // PyFloat_CheckExact turns a float subclass away here. It is not an int either, so it ends at
    // the TypeError below. PyLong_Check does admit int subclasses, so True is read as the int 1.
    if (PyFloat_CheckExact(value)) return Num::of_float(PyFloat_AS_DOUBLE(value));
    if (PyLong_Check(value)) {
        int overflow = 0;
        // Out of range, this call returns -1 and sets `overflow` without raising, and a real -1
        // returns the same number. So -1 counts as an error only with an exception pending, and
        // `overflow` is tested on its own. For 2**63 it is 1, and the message can then name the
        // argument.
        const long long n = PyLong_AsLongLongAndOverflow(value, &overflow);
        if (n == -1 && PyErr_Occurred()) boundary::fail();
        if (overflow != 0) {
            PyErr_Format(PyExc_OverflowError, "%s %R is beyond the 64-bit integers the exact analysis handles",
                         what, value);
            boundary::fail();
        }
        return Num::of_int(n);
    }
    PyErr_Format(PyExc_TypeError, "%s must be an int or a float for the exact analysis, not %.200s", what,
                 Py_TYPE(value)->tp_name);
    // boundary::fail() does not come back, which is why no return follows it here or in the other
    // converters. The Python exception must be set before it is called.
    boundary::fail();
}

// Reads an int argument that must lie in 0..most, both ends included. Unlike to_num it leaves
// values beyond 64 bits to PyLong_AsLongLong, so 2**70 raises the interpreter's own OverflowError,
// while a value that fits but is out of range raises the ValueError below.
std::int64_t to_limit(PyObject* value, const char* what, std::int64_t most) {
    if (!PyLong_Check(value)) {
        PyErr_Format(PyExc_TypeError, "%s must be an int, not %.200s", what, Py_TYPE(value)->tp_name);
        boundary::fail();
    }
    const long long n = PyLong_AsLongLong(value);
    // A caller's plain -1 has no exception pending, so it passes this line and is refused by the
    // range test with its value in the message.
    if (n == -1 && PyErr_Occurred()) boundary::fail();
    if (n < 0 || n > most) {
        PyErr_Format(PyExc_ValueError, "%s must be between 0 and %lld, got %lld", what,
                     static_cast<long long>(most), n);
        boundary::fail();
    }
    return n;
}

// PyDict_SetItemString takes a reference of its own, so the caller's Ref keeps its reference and
// must not be released for this call. That differs from the SET_ITEM macros used below, which take
// over the reference they are given.
void set_item(PyObject* dict, const char* key, const Ref& value) {
    boundary::check_status(PyDict_SetItemString(dict, key, value.get()));
}

// A balance back as the interpreter's int or float.
Ref number_object(const Num& n) {
    return check(n.is_int() ? PyLong_FromLongLong(n.int_value()) : PyFloat_FromDouble(n.float_value()));
}

// The kinds of spin (edges.hpp Kind) by name: none, red, the two dozens, red with half back on zero.
constexpr std::array<const char*, 4> spin_kinds = {"none", "red", "dozens", "red half back"};

// Keeps the strings as separate references rather than in a tuple, so that report_object can pick
// one by index for each end and share it among many tuples.
template <std::size_t N>
std::array<Ref, N> names_of(const std::array<const char*, N>& texts) {
    std::array<Ref, N> made;
    for (std::size_t k = 0; k < N; ++k) made[k] = check(PyUnicode_FromString(texts[k]));
    return made;
}

// Why a live run stops (edges.hpp Stop).
constexpr std::array<const char*, 3> stop_names = {"goal", "loss limit", "table limit"};

// The kinds of stake a live run places, by the bet they are on.
constexpr std::array<const char*, 2> stake_kinds = {"red", "dozens"};
// Runs parallel to stake_kinds: index k must mean the same bet in both, and in money_staked as
// well. publish_constants reads the edge of stake_phases[k] and files it under stake_kinds[k], so
// reordering one array alone would swap the published edges.
constexpr std::array<rules::Phase, 2> stake_phases = {rules::Phase::Red, rules::Phase::Dozens};

// Makes a tuple of Python ints from one of the number sets in the rules.
template <std::size_t N>
Ref numbers_of(const std::array<int, N>& numbers) {
    Ref tuple = check(PyTuple_New(static_cast<Py_ssize_t>(N)));
    for (std::size_t k = 0; k < N; ++k) {
        // PyTuple_SET_ITEM takes over the reference, hence release(): without it the Ref would
        // drop a reference that the tuple now owns. The slots start as null, so a tuple left half
        // filled by a failure can still be destroyed.
        PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(k), check(PyLong_FromLong(numbers[k])).release());
    }
    return tuple;
}

// The same filling as numbers_of, for texts. The order of `texts` is kept, so the published STOPS
// and STAKE_KINDS follow the arrays at the top.
template <std::size_t N>
Ref tuple_of(const std::array<const char*, N>& texts) {
    Ref tuple = check(PyTuple_New(static_cast<Py_ssize_t>(N)));
    for (std::size_t k = 0; k < N; ++k) {
        PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(k), check(PyUnicode_FromString(texts[k])).release());
    }
    return tuple;
}

// Turns a finished analysis into the dict that Python sees, and must run with the GIL held.
// `label_keys` serves twice: as the dict's keys for the label chances, and as the label names in
// the list of ends. `live` adds the entries about money at the table and the reasons for stopping.
template <std::size_t N>
Ref report_object(const Analysis& a, const std::array<const char*, N>& label_keys, bool live) {
    Ref dict = check(PyDict_New());
    const auto real = [&](const char* key, double v) { set_item(dict.get(), key, check(PyFloat_FromDouble(v))); };
    const auto whole = [&](const char* key, unsigned long long v) {
        set_item(dict.get(), key, check(PyLong_FromUnsignedLongLong(v)));
    };
    // Chances are matched to keys by position alone. Key l must name the label numbered l, so a
    // change of label order in the policy needs the same change in the key array.
    for (std::size_t l = 0; l < N; ++l) real(label_keys[l], a.labels[l]);
    real("unresolved", a.unresolved);
    real("expected_spins", a.expected_spins);
    real("expected_left", a.expected_left);
    real("expected_profit", a.expected_profit);
    real("profit_error", a.profit_error);
    real("error_bound", a.error_bound);
    real("staked_error", a.staked_error);
    set_item(dict.get(), "money_follows_balance", Ref::borrow(a.money_follows_balance ? Py_True : Py_False));
    Ref staked = check(PyDict_New());
    // Starts at 1 because kind 0 is NoSpin, which has no spin to stake on. The dict therefore has
    // the keys "red", "dozens" and "red half back".
    for (std::size_t k = 1; k < spin_kinds.size(); ++k) {
        set_item(staked.get(), spin_kinds[k], check(PyFloat_FromDouble(a.staked[k])));
    }
    set_item(dict.get(), "staked", staked);
    // (final balance, chance), ascending.
    Ref balances = check(PyTuple_New(static_cast<Py_ssize_t>(a.balances.size())));
    for (std::size_t b = 0; b < a.balances.size(); ++b) {
        Ref balance = number_object(a.balances[b].first);
        Ref chance = check(PyFloat_FromDouble(a.balances[b].second));
        // PyTuple_Pack adds its own references to the two objects, so `balance` and `chance` still
        // drop theirs at the end of the pass. Only the new pair is released, into the slot that
        // takes it over.
        PyTuple_SET_ITEM(balances.get(), static_cast<Py_ssize_t>(b),
                         check(PyTuple_Pack(2, balance.get(), chance.get())).release());
    }
    set_item(dict.get(), "balances", balances);
    if (live) {
        // The money at the table, as money.hpp settles it.
        Ref changes = check(PyTuple_New(static_cast<Py_ssize_t>(a.money_changes.size())));
        for (std::size_t c = 0; c < a.money_changes.size(); ++c) {
            Ref change = check(PyFloat_FromDouble(a.money_changes[c].first));
            Ref chance = check(PyFloat_FromDouble(a.money_changes[c].second));
            PyTuple_SET_ITEM(changes.get(), static_cast<Py_ssize_t>(c),
                             check(PyTuple_Pack(2, change.get(), chance.get())).release());
        }
        set_item(dict.get(), "money_changes", changes);
        real("expected_money_change", a.expected_money_change);
        real("money_error", a.money_error);
        Ref by_kind = check(PyDict_New());
        // These sums go by the bet, red or dozens, whereas "staked" above goes by the kind of spin
        // and so lists red with half back on zero separately.
        for (std::size_t k = 0; k < stake_kinds.size(); ++k) {
            set_item(by_kind.get(), stake_kinds[k], check(PyFloat_FromDouble(a.money_staked[k])));
        }
        set_item(dict.get(), "expected_staked", by_kind);
        real("expected_staked_error", a.money_staked_error);
        Ref stops = check(PyDict_New());
        for (std::size_t k = 0; k < stop_names.size(); ++k) {
            set_item(stops.get(), stop_names[k], check(PyFloat_FromDouble(a.stops[k])));
        }
        set_item(dict.get(), "stops", stops);
    }
    whole("states", a.states);
    whole("cycles", a.cycles);
    whole("largest_cycle", a.largest_cycle);
    whole("multipliers", static_cast<unsigned long long>(a.multipliers));
    // (label, final balance, chance, stake left, its kind of spin, why the run
    // stopped, what the table paid beyond the balance) for every way the runs end.
    // The names made once and shared by the ends, as a chain can end in a
    // hundred thousand ways.
    const auto labels = names_of(label_keys);
    // These arrays are indexed by the numeric values of Kind and Stop in edges.hpp, for example
    // kinds[3] for RedSpinZeroApart and stops[2] for TableLimit. A new enumerator needs its text
    // at the same position.
    const auto kinds = names_of(spin_kinds);
    const auto stops = names_of(stop_names);
    // The list is made at full size with empty slots, and enters the dict only after the loop has
    // filled each of them. PyList_SET_ITEM does not release an old entry, so each slot may be set
    // just once.
    Ref ends = check(PyList_New(static_cast<Py_ssize_t>(a.ends.size())));
    for (std::size_t e = 0; e < a.ends.size(); ++e) {
        const End& end = a.ends[e];
        Ref balance = number_object(end.balance);
        Ref chance = check(PyFloat_FromDouble(end.chance));
        Ref left = check(PyFloat_FromDouble(end.left));
        Ref apart = check(PyFloat_FromDouble(end.apart));
        // The 7 must equal the number of objects that follow, as PyTuple_Pack reads exactly that
        // many from its variable arguments. The label, kind and stop names gain one reference per
        // tuple instead of being made again. The three indices are not checked, so each must be
        // within its array.
        PyObject* item = check(PyTuple_Pack(7, labels[static_cast<std::size_t>(end.label)].get(), balance.get(),
                                            chance.get(), left.get(), kinds[static_cast<std::size_t>(end.left_kind)].get(),
                                            stops[static_cast<std::size_t>(end.stop)].get(), apart.get()))
                             .release();
        PyList_SET_ITEM(ends.get(), static_cast<Py_ssize_t>(e), item);
    }
    set_item(dict.get(), "ends", ends);
    return dict;
}

// The parameters of each function, written once; the amounts lead every list.
#define EXACT_AMOUNT_PARAMETERS(NAME) NAME(base_unit) NAME(initial_balance) NAME(goal) NAME(max_loss)
// NAME is applied to each parameter in turn. A parameter added here becomes a member of
// AnalyseArguments, and the entry below then has to read and convert it.
#define EXACT_ANALYSE_PARAMETERS(NAME) \
    EXACT_AMOUNT_PARAMETERS(NAME) NAME(multiplier) NAME(max_step) NAME(max_states) NAME(check)
#define EXACT_ANALYSE_LIVE_PARAMETERS(NAME)                                                                  \
    EXACT_AMOUNT_PARAMETERS(NAME) NAME(multiplier) NAME(table) NAME(max_color) NAME(max_dozen) NAME(protocol) \
    NAME(max_step) NAME(max_states) NAME(half_back_on_zero) NAME(check)
// Compared with the list for analyse_live, this one has `most_cells` and no `check`, so a caller
// cannot pass a cancellation callable to live_values.
#define EXACT_LIVE_VALUES_PARAMETERS(NAME)                                                                   \
    EXACT_AMOUNT_PARAMETERS(NAME) NAME(multiplier) NAME(table) NAME(max_color) NAME(max_dozen) NAME(protocol) \
    NAME(max_step) NAME(max_states) NAME(most_cells) NAME(half_back_on_zero)
#define EXACT_ROUND2_PARAMETERS(NAME) NAME(x)

struct AnalyseArguments {
    BOUNDARY_PARAMETERS(EXACT_ANALYSE_PARAMETERS)
};
struct AnalyseLiveArguments {
    BOUNDARY_PARAMETERS(EXACT_ANALYSE_LIVE_PARAMETERS)
};
struct AmountArguments {
    BOUNDARY_PARAMETERS(EXACT_AMOUNT_PARAMETERS)
};
struct LiveValuesArguments {
    BOUNDARY_PARAMETERS(EXACT_LIVE_VALUES_PARAMETERS)
};
struct Round2Arguments {
    BOUNDARY_PARAMETERS(EXACT_ROUND2_PARAMETERS)
};

// Works for each argument struct here that starts with the amount list. Inside braces the
// conversions run in written order, so when several amounts are bad, the error names the first of
// them in that order.
template <class Arguments>
Amounts to_amounts(const Arguments& a) {
    return {to_num(a.base_unit, "base_unit"), to_num(a.initial_balance, "initial_balance"), to_num(a.goal, "goal"),
            to_num(a.max_loss, "max_loss")};
}

// Both limits accept 0. The highest max_step is 2147483647, and the highest max_states is half of
// that rounded down, 1073741823. max_factorised keeps its default here and is lowered only by
// to_check.
Limits to_limits(PyObject* max_step, PyObject* max_states) {
    Limits limits;
    limits.max_step = to_limit(max_step, "max_step", std::numeric_limits<std::int32_t>::max());
    // State indices are 32-bit, and the ends take the negative ones.
    limits.max_states = static_cast<std::size_t>(
        to_limit(max_states, "max_states", std::numeric_limits<std::int32_t>::max() / 2));
    return limits;
}

// The repr is handed over as a callable and made only if require_run_ends asks for it. Making it
// needs the interpreter, so this has to be called while the GIL is held, as the entries do before
// they start the analysis.
void refuse_endless(const Amounts& amounts, PyObject* base_unit, const char* function) {
    rules::require_run_ends(amounts.base_unit, function, [base_unit] { return boundary::repr_text(base_unit); });
}

// Called before the analysis starts, so a wrong argument is refused with its type named, rather
// than at the first step that asks for a multiplier.
void require_callable(PyObject* callable, const char* what = "multiplier") {
    if (PyCallable_Check(callable)) return;
    PyErr_Format(PyExc_TypeError, "%s must be callable, not %.200s", what, Py_TYPE(callable)->tp_name);
    boundary::fail();
}

// The caller's cancellation check, or null for None: run every few
// milliseconds beside the signal handlers, it ends the analysis by raising.
// A cancellable analysis bounds what it factorises at once, as nothing can
// stop a factorisation that runs.
constexpr std::size_t most_factorised_when_cancellable = 50000;

// Returns the caller's pointer without taking a reference and may also change `limits`, so it has
// to follow to_limits and come before the limits are used. With None the default bound on
// factorising stays. The parameter hides the check() function within this body.
PyObject* to_check(PyObject* check, Limits& limits) {
    if (check == Py_None) return nullptr;
    require_callable(check, "check");
    limits.max_factorised = most_factorised_when_cancellable;
    return check;
}

// F(step) from the caller's callable, one call per step, with the GIL
// taken back for it.
Multiplier multiplier_of(PyObject* callable, Released& released) {
    // Holds a bare pointer to the callable and a reference to `released`, so the Multiplier must
    // not outlive the without_gil call that supplies `released`. The callable itself is kept alive
    // by the arguments of the running entry.
    return [callable, &released](std::int64_t step) {
        return released.with_gil([&] {
            Ref index = check(PyLong_FromLongLong(step));
            Ref value = boundary::call(callable, {index.get()});
            // A multiplier passes the same conversion as the amounts: an int within 64 bits or an
            // exact float. Any other type, such as a Decimal, raises a TypeError that speaks of "a
            // multiplier".
            return to_num(value.get(), "a multiplier");
        });
    };
}

// The rows of the table below, in the order of publication.
enum Function : std::size_t { Round2, LookupOrCall, Analyse, AnalyseLive, Eligible, LiveValues };

// Declared ahead of their bodies because of a circle: the rows need the entries' addresses,
// `frame` needs the rows, and the entries reach `frame` through functions().
PyObject* round2_entry(PyObject*, PyObject* x);
PyObject* lookup_or_call_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs);
PyObject* analyse_entry(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
PyObject* analyse_live_entry(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
PyObject* eligible_entry(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
PyObject* live_values_entry(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);

// Each entry names its row through the enum Function, so the position here must equal the
// enumerator's value: "analyse" is row 2 and Analyse is 2. A row inserted in the middle needs its
// enumerator at the same place, or the later entries would be bound against the wrong row.
constexpr boundary::FunctionRow rows[] = {
    // round2 takes its one argument by position, as round's own C functions do.
    boundary::single_row<Round2Arguments>("round2", round2_entry, "The same value as round(x, 2), computed natively."),
    boundary::positional_row<LookupArguments>(
        "lookup_or_call", lookup_or_call_entry,
        "A callable named `name` that returns values[i] for an exact int i indexing the tuple `values`, "
        "and fallback(*args, **kwargs) for any other call."),
    boundary::keywords_row<AnalyseArguments>(
        "analyse", analyse_entry,
        "Exact chances that a simulated run ends \"yes\", \"no\" or None, its final balances and mean spins,\n"
        "as a dict. `check` is None or a callable run every few milliseconds; what it raises ends the\n"
        "analysis."),
    boundary::keywords_row<AnalyseLiveArguments>(
        "analyse_live", analyse_live_entry,
        "Exact chances that a live run ends \"Won\", \"Lost\", \"Tied\" or \"Table Limit\", its final balances,\n"
        "spins, stake left on the table and the money at the table, as a dict. half_back_on_zero is the\n"
        "table's own rule for zero, which the money follows (None: the rule of the table's name). `check`\n"
        "as for analyse()."),
    boundary::keywords_row<AmountArguments>(
        "eligible", eligible_entry,
        "Whether the base-unit search estimates this candidate, as the strategy module decides it."),
    boundary::keywords_row<LiveValuesArguments>(
        "live_values", live_values_entry,
        "A live run's chain with what each of its states can still expect: the chance of the goal, the\n"
        "expected change of the money at the end and its 5 % and 95 % points, as a dict of packed arrays.\n"
        "half_back_on_zero as for analyse_live()."),
};

// The analysis's own exceptions; an IntOverflow is an overflow_error, which
// the standard mapping makes OverflowError with its text.
bool translate(const std::exception& error) noexcept {
    // Pointer casts yield null when the type does not match, where a cast to a reference would
    // throw, which this noexcept function must not let out. True means that a Python exception has
    // been set; false leaves the error to the standard mapping.
    if (dynamic_cast<const TooLargeToFactorise*>(&error) != nullptr) {
        PyErr_Format(PyExc_ValueError, "the chain holds %s", error.what());
        return true;
    }
    if (dynamic_cast<const std::domain_error*>(&error) != nullptr) {
        // Amounts so large that the run's arithmetic needs a quotient the
        // analysis cannot reproduce exactly.
        PyErr_Format(PyExc_OverflowError, "the amounts need %s, which the exact analysis does not reproduce",
                     error.what());
        return true;
    }
    return false;
}

// Declared here because `frame` needs its address, while the body further down uses `frame`.
void execute_body(PyObject* module);

// Process-wide, all of it here: the argument names are interned once per
// process, so one interpreter may load the module, as for the strategy
// module and the installer.
boundary::SingleModule frame("zarvell_lab._exact", "Exact analysis of simulated and of live runs.", rows,
                             boundary::RecursionNote::FunctionName, execute_body, translate);

const boundary::FunctionTable& functions() { return frame.functions(); }

// Runs `analyse(multiplier, pacer)` without the GIL, as the caller's
// `callable` gives the multipliers and `check` (or null) may cancel it; the
// report is made with it held.
template <std::size_t N, class Analyse>
PyObject* analysed(PyObject* callable, PyObject* check, const std::array<const char*, N>& label_keys, bool live,
                   Analyse&& analyse) {
    // The lambda runs without the GIL and may touch Python objects only through `released`. The
    // multiplier and the pacer both refer to `released`, so they are made inside and end with it.
    // What comes out is a plain C++ Analysis, which report_object turns into Python objects
    // afterwards.
    const Analysis analysis = without_gil(check, [&](Released& released) {
        const Pacer pacer = [&released] { released.pace(); };
        return analyse(multiplier_of(callable, released), pacer);
    });
    return report_object(analysis, label_keys, live).release();
}

// Position is the label's number in both arrays, as report_object relies on. For a live run that
// number is live_label() cast to int, so live_labels must follow the order of that enumeration.
// These are dict keys, separate from the display texts published as LIVE_LABELS.
constexpr std::array<const char*, 3> simulator_labels = {"yes", "no", "none"};
constexpr std::array<const char*, 4> live_labels = {"won", "lost", "tied", "table_limit"};

// All arguments are converted and refused before the GIL is given up, so bad input costs no
// analysis. The inner lambda refers to `amounts` and `limits` on this stack frame, which lasts
// until analysed() returns.
PyObject* analyse_entry(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return functions().call<AnalyseArguments>(Analyse, args, nargsf, kwnames, [](const AnalyseArguments& a) -> PyObject* {
        const Amounts amounts = to_amounts(a);
        require_callable(a.multiplier);
        Limits limits = to_limits(a.max_step, a.max_states);
        // `limits` is not const because this call may lower max_factorised. From here on `check`
        // is the caller's object and hides the check() function for the rest of the lambda.
        PyObject* check = to_check(a.check, limits);
        refuse_endless(amounts, a.base_unit, "analyse");
        return analysed(a.multiplier, check, simulator_labels, false, [&](const Multiplier& multiplier, const Pacer& pacer) {
            return analyse(amounts, multiplier, limits, pacer);
        });
    });
}

// A table maximum, or None for no limit.
std::optional<Num> to_maximum(PyObject* value, const char* what) {
    // With no value, the policy's test for a stake over the maximum is false for each stake, so
    // this bet alone never ends a run at the table limit.
    if (value == Py_None) return std::nullopt;
    return to_num(value, what);
}

// The match is exact, case included: "Reference" is refused. A value that is not a str gets the
// same ValueError as an unknown name, with its repr in the message. Under Reference, LivePolicy
// applies the continue test between the bet and its spin.
Protocol to_protocol(PyObject* value) {
    if (PyUnicode_Check(value)) {
        Py_ssize_t size = 0;
        const char* text = PyUnicode_AsUTF8AndSize(value, &size);
        if (text == nullptr) boundary::fail();
        // The view points into the UTF-8 form that the str itself keeps, so nothing has to be
        // freed, but the view must not outlive `value`. Its explicit size means that a name with
        // an embedded null does not match by its first part.
        const std::string_view name(text, static_cast<std::size_t>(size));
        if (name == "reference") return Protocol::Reference;
        if (name == "same pass") return Protocol::SamePass;
    }
    PyErr_Format(PyExc_ValueError, "protocol must be 'reference' or 'same pass', not %R", value);
    boundary::fail();
}

// Whether the strategy's balance takes half back on zero at the table: its name, exactly.
bool refunds_zero(PyObject* table) {
    // Only the type is checked here. The answer for a name, including one the rules do not know,
    // is left to balance_refunds_zero.
    if (!PyUnicode_Check(table)) {
        PyErr_Format(PyExc_TypeError, "table must be a str, not %.200s", Py_TYPE(table)->tp_name);
        boundary::fail();
    }
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(table, &size);
    if (text == nullptr) boundary::fail();
    return rules::balance_refunds_zero(std::string_view(text, static_cast<std::size_t>(size)));
}

// The table's own rule for zero: True or False, or None for the rule its name has.
bool to_zero_rule(PyObject* value, bool by_name) {
    // None makes the table's rule equal to the balance's, and the chain is then built on plain
    // State. If the name gives half back and the caller passes False, the rules differ, and the
    // chain uses StateApart to carry the cents between them.
    if (value == Py_None) return by_name;
    // Just the two bool objects are accepted; 0 and 1 go on to the TypeError.
    if (PyBool_Check(value)) return value == Py_True;
    PyErr_Format(PyExc_TypeError, "half_back_on_zero must be True, False or None, not %.200s", Py_TYPE(value)->tp_name);
    boundary::fail();
}

PyObject* analyse_live_entry(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return functions().call<AnalyseLiveArguments>(AnalyseLive, args, nargsf, kwnames,
                                                  [](const AnalyseLiveArguments& a) -> PyObject* {
        const Amounts amounts = to_amounts(a);
        require_callable(a.multiplier);
        LiveTable table;
        table.refunds_zero = refunds_zero(a.table);
        // Must follow the line above, whose result is the default when half_back_on_zero is None.
        table.rules.half_back_on_zero = to_zero_rule(a.half_back_on_zero, table.refunds_zero);
        table.max_color = to_maximum(a.max_color, "max_color");
        table.max_dozen = to_maximum(a.max_dozen, "max_dozen");
        const Protocol protocol = to_protocol(a.protocol);
        Limits limits = to_limits(a.max_step, a.max_states);
        PyObject* check = to_check(a.check, limits);
        // Comes after the other conversions, so a wrong type or limit is reported before an
        // endless run is.
        refuse_endless(amounts, a.base_unit, "analyse_live");
        return analysed(a.multiplier, check, live_labels, true, [&](const Multiplier& multiplier, const Pacer& pacer) {
            return analyse_live(amounts, multiplier, table, protocol, limits, pacer);
        });
    });
}

// Answers from the four amounts alone, so it builds no chain and keeps the GIL throughout.
PyObject* eligible_entry(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return functions().call<AmountArguments>(Eligible, args, nargsf, kwnames, [](const AmountArguments& bound) -> PyObject* {
        const Amounts a = to_amounts(bound);
        return Py_NewRef(rules::search_eligible(a.base_unit, a.initial_balance, a.goal, a.max_loss) ? Py_True
                                                                                                    : Py_False);
    });
}

// Copies the raw memory into a bytes object with no header: three 32-bit ints become 12 bytes. The
// reader has to know the element type and use the same byte order. T must be a plain number type,
// and an empty array gives empty bytes.
template <class T>
Ref packed(const T* data, std::size_t count) {
    return check(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(data),
                                           static_cast<Py_ssize_t>(count * sizeof(T))));
}

Ref values_object(const StateValues& v) {
    Ref dict = check(PyDict_New());
    set_item(dict.get(), "states", check(PyLong_FromSize_t(v.states)));
    set_item(dict.get(), "ends", check(PyLong_FromSize_t(v.ends)));
    // Edges are split into two plain arrays; packing the structs whole would also carry
    // at_step_zero and any padding. Edge k of state s is at 3 * s + k, so edge 1 of state 2 is
    // entry 7. Negative targets stay as edges.hpp encodes them: -1 is unresolved, -2 is end 0 and
    // -7 is end 5.
    std::vector<std::int32_t> targets;
    std::vector<std::uint8_t> kinds;
    targets.reserve(v.states * edges_per_state);
    kinds.reserve(v.states);
    for (const Edges& e : v.edges) {
        // All three targets are written whatever the kind. For a NoSpin state only the first has a
        // chance above zero, so a reader must consult `kinds` before using the others.
        for (int k = 0; k < edges_per_state; ++k) targets.push_back(e.target[k]);
        kinds.push_back(e.kind);
    }
    set_item(dict.get(), "targets", packed(targets.data(), targets.size()));
    set_item(dict.get(), "kinds", packed(kinds.data(), kinds.size()));
    set_item(dict.get(), "stakes", packed(v.stakes.data(), v.stakes.size()));
    set_item(dict.get(), "steps", packed(v.steps.data(), v.steps.size()));
    set_item(dict.get(), "phases", packed(v.phases.data(), v.phases.size()));
    // A list of objects rather than packed numbers, because each balance may be an int or a float
    // and a single element type would lose that difference.
    Ref balances = check(PyList_New(static_cast<Py_ssize_t>(v.balances.size())));
    for (std::size_t i = 0; i < v.balances.size(); ++i) {
        PyList_SET_ITEM(balances.get(), static_cast<Py_ssize_t>(i), number_object(v.balances[i]).release());
    }
    set_item(dict.get(), "balances", balances);
    set_item(dict.get(), "chance_goal", packed(v.chance_goal.data(), v.chance_goal.size()));
    set_item(dict.get(), "expected_change", packed(v.expected_change.data(), v.expected_change.size()));
    set_item(dict.get(), "ended", packed(v.ended.data(), v.ended.size()));
    set_item(dict.get(), "at", packed(v.at.data(), v.at.size()));
    set_item(dict.get(), "apart", packed(v.apart.data(), v.apart.size()));
    set_item(dict.get(), "low", packed(v.low.data(), v.low.size()));
    set_item(dict.get(), "high", packed(v.high.data(), v.high.size()));
    set_item(dict.get(), "band", Ref::borrow(v.band ? Py_True : Py_False));
    set_item(dict.get(), "band_exact", Ref::borrow(v.band_exact ? Py_True : Py_False));
    // The numbers each phase's bet wins on, as bits, from the rules.
    Ref winning = check(PyTuple_New(2));
    // Slot 0 is red and slot 1 the dozens, the same order as stake_kinds.
    PyTuple_SET_ITEM(winning.get(), 0, check(PyLong_FromUnsignedLongLong(rules::red_mask)).release());
    PyTuple_SET_ITEM(winning.get(), 1, check(PyLong_FromUnsignedLongLong(rules::dozens_mask)).release());
    set_item(dict.get(), "winning", winning);
    return dict;
}

// Follows analyse_live_entry up to the limits, which stay const here: there is no check to lower
// max_factorised, so its default holds.
PyObject* live_values_entry(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return functions().call<LiveValuesArguments>(LiveValues, args, nargsf, kwnames,
                                                 [](const LiveValuesArguments& a) -> PyObject* {
        const Amounts amounts = to_amounts(a);
        require_callable(a.multiplier);
        LiveTable table;
        table.refunds_zero = refunds_zero(a.table);
        table.rules.half_back_on_zero = to_zero_rule(a.half_back_on_zero, table.refunds_zero);
        table.max_color = to_maximum(a.max_color, "max_color");
        table.max_dozen = to_maximum(a.max_dozen, "max_dozen");
        const Protocol protocol = to_protocol(a.protocol);
        const Limits limits = to_limits(a.max_step, a.max_states);
        const auto most_cells =
            static_cast<std::size_t>(to_limit(a.most_cells, "most_cells", std::numeric_limits<std::int32_t>::max()));
        refuse_endless(amounts, a.base_unit, "live_values");
        // Rounding is needed because the product can fall just beside the whole number of cents:
        // 0.29 * 100 gives 28.999999999999996 in doubles, which becomes 29, where cutting off the
        // fraction would give 28.
        const double goal_cents = std::round(amounts.goal.as_double() * 100);
        // Null stands for no cancellation callable; the pacer still calls released.pace() during
        // the work. `values` holds C++ data, and its Python objects are made only after this call
        // has returned.
        const StateValues values = without_gil(nullptr, [&](Released& released) {
            const Pacer pacer = [&released] { released.pace(); };
            return live_state_values(amounts, multiplier_of(a.multiplier, released), table, protocol, limits, pacer,
                                     goal_cents, most_cells);
        });
        return values_object(values).release();
    });
}

PyObject* round2_entry(PyObject*, PyObject* x) {
    return functions().call_single<Round2Arguments>(Round2, x, [](const Round2Arguments& a) -> PyObject* {
        // A float subclass is accepted here, unlike in to_num, and comes back as a plain float.
        if (PyFloat_Check(a.x)) return check(PyFloat_FromDouble(rules::round2(PyFloat_AS_DOUBLE(a.x)))).release();
        if (PyLong_Check(a.x)) return Py_NewRef(a.x);  // as round(x, 2) leaves an int
        PyErr_Format(PyExc_TypeError, "round2() needs an int or a float, not %.200s", Py_TYPE(a.x)->tp_name);
        boundary::fail();
    });
}

// Takes no keyword names, as the row is positional. lookup_or_call takes its own references to
// what it keeps, so the callable it returns can outlive these arguments.
PyObject* lookup_or_call_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    return functions().call<LookupArguments>(LookupOrCall, args, nargs,
                                             [](const LookupArguments& a) { return lookup_or_call(a).release(); });
}

// What the lab reads from the rules and the analysis rather than writing it again.
void publish_constants(PyObject* module) {
    // PyModule_AddObjectRef does not take over the caller's reference, whether it succeeds or
    // fails, so the Ref can be passed as it is and drops its own afterwards.
    const auto add = [module](const char* name, const Ref& value) {
        boundary::check_status(PyModule_AddObjectRef(module, name, value.get()));
    };
    const auto add_int = [&add](const char* name, long long value) { add(name, check(PyLong_FromLongLong(value))); };
    add_int("ESTIMATE_RUNS", rules::estimate_runs);
    // Read from a default-made Limits, so the numbers Python sees change together with the
    // struct's own defaults.
    add_int("DEFAULT_MAX_STEP", Limits{}.max_step);
    add_int("DEFAULT_MAX_STATES", static_cast<long long>(Limits{}.max_states));
    add_int("DOZEN_MAXIMUM_INDEX", rules::dozen_maximum_index);
    add_int("COLOR_MAXIMUM_INDEX", rules::color_maximum_index);
    constexpr auto count = static_cast<Py_ssize_t>(std::size(rules::live_label_texts));
    Ref labels = check(PyTuple_New(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
        const char* text = rules::live_label_texts[static_cast<std::size_t>(i)];
        PyTuple_SET_ITEM(labels.get(), i, check(PyUnicode_FromString(text)).release());
    }
    add("LIVE_LABELS", labels);
    // What every table pays on a win, and what a table keeps of each unit
    // staked, by kind of stake and its rule for zero: (kind, half back) ->
    // (kept, of).
    // The wheel and the numbers each set of the table holds.
    add_int("WHEEL_SIZE", rules::wheel_size);
    add("RED", numbers_of(rules::red));
    add("FIRST_DOZEN", numbers_of(rules::first_dozen));
    add("SECOND_DOZEN", numbers_of(rules::second_dozen));
    add_int("RED_RETURNS", rules::red_returns);
    add_int("DOZEN_RETURNS", rules::dozen_returns);
    // Two rules for zero by two kinds of stake give four entries, with keys such as ("red", False)
    // and ("dozens", True).
    Ref edges = check(PyDict_New());
    for (const bool half_back : {false, true}) {
        const rules::TableRules table{half_back};
        for (std::size_t k = 0; k < stake_kinds.size(); ++k) {
            const rules::Edge edge = table.edge(stake_phases[k]);
            // The O format adds its own reference, so the bool can be passed without taking one
            // first.
            Ref key = check(Py_BuildValue("(sO)", stake_kinds[k], half_back ? Py_True : Py_False));
            // L reads a long long from the variable arguments, where nothing converts the value.
            // `kept` and `of` must therefore have that type; if the Edge fields change width, a
            // cast is needed here.
            Ref value = check(Py_BuildValue("(LL)", edge.kept, edge.of));
            boundary::check_status(PyDict_SetItem(edges.get(), key.get(), value.get()));
        }
    }
    add("TABLE_EDGES", edges);
    add("STAKE_KINDS", tuple_of(stake_kinds));
    add("STOPS", tuple_of(stop_names));
}

// Runs when the module is set up, as the body given to `frame`. The function table is prepared
// before it is published, and the constants come last. The name is read back from the module
// object rather than spelled out again, and a failed read stops the setup through check().
void execute_body(PyObject* module) {
    frame.functions().prepare();
    Ref module_name = check(PyModule_GetNameObject(module));
    frame.functions().publish(module, module, module_name.get());
    publish_constants(module);
}

}  // namespace
}  // namespace zarvell::exact

// The import system looks for PyInit_ followed by the last part of the module's dotted name, here
// _exact, hence the two underscores. It must stay outside the namespaces under this spelling;
// renaming the module means changing it together with the name given to `frame`.
PyMODINIT_FUNC PyInit__exact() { return zarvell::exact::frame.init(); }
