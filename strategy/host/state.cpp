#include "strategy/host/state.hpp"

#include <utility>

#include "boundary/calls.hpp"
#include "boundary/errors.hpp"
#include "rules/live.hpp"
#include "rules/table.hpp"

namespace zarvell {

using boundary::check;
using boundary::intern;

ModuleState state;

namespace {

PyObject* integer(long value) { return check(PyLong_FromLong(value)).release(); }

template <std::size_t N>
PyObject* list_of(const std::array<int, N>& numbers) {
    boundary::Ref list = check(PyList_New(0));
    for (const int n : numbers) {
        boundary::Ref item = check(PyLong_FromLong(n));
        boundary::check_status(PyList_Append(list.get(), item.get()));
    }
    return list.release();
}

boundary::Ref builtin(PyObject* builtins, const char* name) {
    PyObject* key = intern(name);
    PyObject* found = PyDict_GetItemWithError(builtins, key);
    if (found == nullptr) {
        if (!PyErr_Occurred()) PyErr_Format(PyExc_NameError, "name '%U' is not defined", key);
        boundary::fail();
    }
    return boundary::Ref::borrow(found);
}

// Puts `value` in `slot`, releasing what an earlier import attempt left there.
void replace(PyObject*& slot, boundary::Ref value) { Py_XSETREF(slot, value.release()); }

void build_live_constants() {
    LiveConstants& l = state.live;
    l.graph_title = intern("Live Stats");
    l.graph_name = intern("zarvell");
    l.graph_icon = intern("assets/Corvane_logo.ico");
    l.strategy_name = intern("Zarvell");
    l.refund_table = intern(rules::refund_table.data());  // a literal: NUL-terminated
    l.date_format = intern("%d/%m/%Y");
    l.sender_address = intern(ZARVELL_SENDER_ADDRESS);
    l.from_addr_keyword = check(PyTuple_Pack(1, state.names.from_addr)).release();
    l.won = intern(rules::live_label_text(rules::LiveLabel::Won));
    l.lost = intern(rules::live_label_text(rules::LiveLabel::Lost));
    l.tied = intern(rules::live_label_text(rules::LiveLabel::Tied));
    l.table_limit = intern(rules::live_label_text(rules::LiveLabel::TableLimit));
    l.dozen_maximum_index = integer(rules::dozen_maximum_index);
    l.color_maximum_index = integer(rules::color_maximum_index);
    l.message_pause = integer(7);
    l.spin_pause = check(PyFloat_FromDouble(0.5)).release();
    l.click_pause = check(PyFloat_FromDouble(0.05)).release();
}

}  // namespace

void build_names_and_constants() {
    // Nothing here depends on the interpreter's state, so what a failed
    // import built whole is kept; a partial build is made again.
    if (state.constants_built) return;
    state.names.intern_all();
    Constants& c = state.constants;
    c.int_0 = integer(0);
    c.int_1 = integer(1);
    c.int_2 = integer(2);
    c.float_0 = check(PyFloat_FromDouble(0.0)).release();
    c.yes = intern("yes");
    c.no = intern("no");
    c.red = list_of(rules::red);
    c.first_dozen = list_of(rules::first_dozen);
    c.second_dozen = list_of(rules::second_dozen);
    build_live_constants();
    state.constants_built = true;
}

void bind_builtins(PyObject* builtins_module) {
    PyObject* builtins = PyModule_GetDict(builtins_module);
    // Looked up by every import attempt, all four before any is kept: an
    // attempt that fails on one of them leaves nothing half bound. Once the
    // import succeeds, later rebinding of these names changes nothing here.
    boundary::Ref print = builtin(builtins, "print");
    boundary::Ref round = builtin(builtins, "round");
    boundary::Ref range = builtin(builtins, "range");
    boundary::Ref max = builtin(builtins, "max");
    Builtins& b = state.builtins;
    replace(b.print, std::move(print));
    replace(b.round, std::move(round));
    replace(b.range, std::move(range));
    replace(b.max, std::move(max));
}

void build_fixed_arguments() {
    // Made by every import attempt: the wheel comes from the `range` just bound.
    Constants& c = state.constants;
    replace(c.probability_notice,
            check(Py_BuildValue("(s)", "Please wait while calculating the probability ...")));
    replace(c.base_unit_notice,
            check(Py_BuildValue("(s)", "Please wait while calculating the optimal base unit ...")));
    boundary::Ref wheel_size = check(PyLong_FromLong(rules::wheel_size));
    replace(c.wheel, boundary::call(state.builtins.range, {wheel_size.get()}));
}

}  // namespace zarvell
