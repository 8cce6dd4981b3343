#pragma once
// The state of one live run, shared by the polling loop, the bets and the
// report. Everything here lives for one call of Zarvell_Strategy.
#include <Python.h>

#include <cstdint>
#include <initializer_list>
#include <source_location>

#include "boundary/ref.hpp"
#include "strategy/host/amount.hpp"
#include "strategy/host/amount_rules.hpp"

namespace zarvell {

struct LiveArguments;

struct LiveRun {
    // The bound arguments, borrowed from the call that owns them.
    PyObject *casino, *table, *currency, *base_unit, *to_addr, *version, *live_stats;

    boundary::Ref start_time;  // taken before anything else, so the report counts the wait
    Progression rules;
    std::int64_t spin = 1;     // one more than the spins settled so far
    boundary::Ref spins, balances;  // the balance curve; these two list objects, never copies
    Amount max_dozen, max_color;
    boundary::Ref graph;       // set once the live graph is open

    explicit LiveRun(const LiveArguments& arguments);
};

// time.<operation>(*args), with `time` resolved now.
boundary::Ref clock(PyObject* operation, std::initializer_list<PyObject*> args,
                    std::source_location where = std::source_location::current());
void pause(PyObject* seconds, std::source_location where = std::source_location::current());

// Appends (spin - 1, balance) to the balance curve.
void record_point(LiveRun& run);

// The open graph; a graph asked for but never opened is Python's unbound local.
PyObject* graph_of(const LiveRun& run, std::source_location where = std::source_location::current());

// Bets.
// Places the bet of the current phase; false when a stop test ends the loop.
bool place_bet(LiveRun& run);
void settle_spin(LiveRun& run);

// Graph and report.
void open_graph(LiveRun& run);
void show_on_graph(const LiveRun& run, PyObject* stake);
void report(LiveRun& run);

}  // namespace zarvell
