// The live graph, and the report at the end of a run.
#include "boundary/calls.hpp"
#include "boundary/errors.hpp"
#include "strategy/host/host.hpp"
#include "strategy/live/live_state.hpp"

namespace zarvell {

using boundary::call_method;
using boundary::check;
using boundary::Ref;
using boundary::truth;

namespace {

// The result is borrowed from the live constants, so callers must not release it. Every label
// other than the three named here gives the table limit text.
PyObject* label_object(LiveLabel label) {
    const LiveConstants& l = live_constants();
    switch (label) {
        case LiveLabel::Won: return l.won;
        case LiveLabel::Lost: return l.lost;
        case LiveLabel::Tied: return l.tied;
        default: return l.table_limit;
    }
}

// int(time.time() - start_time): whole seconds, the fraction dropped.
Ref run_seconds(const LiveRun& run) {
    Ref end_time = clock(names().time, {});
    Ref length = check(PyNumber_Subtract(end_time.get(), run.start_time.get()));
    // The conversion truncates toward zero: a start at 100.0 and an end at 161.9 give 61.
    return check(PyNumber_Long(length.get()));
}

// The date is taken from now() before formatting, so the time of day is gone by then.
Ref today_formatted() {
    const Names& n = names();
    Ref datetime = global(n.datetime);
    Ref now = call_method(datetime.get(), n.now, {});
    Ref current_date = call_method(now.get(), n.date, {});
    return call_method(current_date.get(), n.strftime, {live_constants().date_format});
}

// graph_of raises before either call when no graph is open, and a failed update skips keep_alive.
void update_graph(const LiveRun& run, PyObject* xs, PyObject* ys, PyObject* stake) {
    PyObject* graph = graph_of(run);
    call_method(graph, names().update_graph, {live_constants().graph_name, xs, ys, stake});
    call_method(graph, names().keep_alive, {});
}

}  // namespace

// With three spins settled run.spin is 4, so the point lies at x = 3. Both objects are made before
// either append, so a failed conversion leaves the two lists equally long.
void record_point(LiveRun& run) {
    Ref x = check(PyLong_FromLongLong(run.spin - 1));
    Ref y = run.rules.balance().object();
    boundary::check_status(PyList_Append(run.spins.get(), x.get()));
    boundary::check_status(PyList_Append(run.balances.get(), y.get()));
}

// The truth of live_stats is asked anew at each use, so an object that changes its answer can get
// here with no graph. The result is borrowed from the run.
PyObject* graph_of(const LiveRun& run, std::source_location where) {
    if (!run.graph) {
        PyErr_SetString(PyExc_UnboundLocalError,
                        "cannot access local variable 'graph' where it is not associated with a value");
        boundary::fail(where);
    }
    return run.graph.get();
}

void open_graph(LiveRun& run) {
    const LiveConstants& l = live_constants();
    Ref initial_balance = run.rules.initial_balance().object();
    Ref plotvane = global(names().Plotvane);
    // Stored before the first update, because update_graph reaches the graph through the run.
    run.graph = call_method(plotvane.get(), names().LiveGraph,
                            {l.graph_title, l.graph_name, l.graph_icon, initial_balance.get()});
    // The start point goes in lists of its own, not into the run's curve.
    Ref xs = check(Py_BuildValue("[O]", constants().int_0));
    Ref ys = check(Py_BuildValue("[O]", initial_balance.get()));
    update_graph(run, xs.get(), ys.get(), constants().int_0);
}

void show_on_graph(const LiveRun& run, PyObject* stake) {
    update_graph(run, run.spins.get(), run.balances.get(), stake);
}

// The curve is completed first, so that the graph and both saved lists end with the final balance.
void report(LiveRun& run) {
    const Names& n = names();
    const LiveConstants& l = live_constants();
    record_point(run);  // the closing point
    if (truth(run.live_stats)) show_on_graph(run, constants().int_0);

    PyObject* label = label_object(run.rules.live_label());
    // Measured before the saves and the mail, so their duration is not counted.
    Ref seconds = run_seconds(run);
    Ref total_time = corvane(n.format_time, {seconds.get()});
    Ref formatted_date = today_formatted();

    corvane(n.save_balance, {run.spins.get()});
    corvane(n.save_balance, {run.balances.get()});

    Ref initial_balance = run.rules.initial_balance().object();
    Ref goal = run.rules.goal().object();
    Ref balance = run.rules.balance().object();
    // The goal stands before the balance in this row, while the mail below takes the balance
    // first; keep the two orders apart.
    Ref record = check(Py_BuildValue("[OOOOOOOOO]", formatted_date.get(), run.casino, l.strategy_name,
                                     run.base_unit, initial_balance.get(), goal.get(), balance.get(),
                                     label, total_time.get()));
    corvane(n.save_data, {record.get()});

    Ref host = global(n.Corvane);
    boundary::call_method_kw(host.get(), n.send_email,
                             {run.casino, run.table, run.to_addr, label, run.currency, run.base_unit,
                              initial_balance.get(), balance.get(), goal.get(), total_time.get(),
                              l.strategy_name},
                             l.from_addr_keyword, {l.sender_address});

    // Last, so the saves and the mail are done before control passes to the graph.
    if (truth(run.live_stats)) call_method(graph_of(run), n.run, {});
}

}  // namespace zarvell
