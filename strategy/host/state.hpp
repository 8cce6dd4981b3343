#pragma once
// Process-wide state of the strategy module, all of it here: made once by the
// import and never freed; calls read it and update only the look-up caches.
#include <Python.h>

#include "boundary/names.hpp"
#include "boundary/pacing.hpp"
#include "boundary/ref.hpp"
#include "boundary/single_module.hpp"
#include "strategy/host/caches.hpp"

namespace zarvell {

// Every interned name, once: each field is named by its own text, so a
// field cannot be filled with another name's text.
#define ZARVELL_NAMES(NAME)                                                                  \
    /* Module namespace. */                                                                  \
    NAME(Corvane) NAME(time) NAME(datetime) NAME(random) NAME(Plotvane) NAME(Zarvell_Simulator) \
    /* Attributes and host operations. */                                                    \
    NAME(choice) NAME(fibonacci) NAME(get_base_units) NAME(max_bets) NAME(is_light) NAME(mute) \
    NAME(speak_message) NAME(can_I_bet) NAME(bet_time_closed) NAME(result_check)             \
    NAME(find_best_combination) NAME(click_at_base_unit) NAME(click_on_red) NAME(click_on_twelve) \
    NAME(format_time) NAME(save_balance) NAME(save_data) NAME(send_email) NAME(LiveGraph)     \
    NAME(update_graph) NAME(keep_alive) NAME(run) NAME(sleep) NAME(now) NAME(date) NAME(strftime) \
    NAME(items) NAME(from_addr)                                                              \
    /* The standard generator, as the spin draw checks it. */                                \
    NAME(Random) NAME(_randbelow) NAME(_randbelow_with_getrandbits) NAME(getrandbits) NAME(len)

struct Names {
    BOUNDARY_INTERNED_NAMES(ZARVELL_NAMES)
};

struct Constants {
    PyObject *int_0, *int_1, *int_2, *float_0;
    PyObject *yes, *no;
    PyObject *probability_notice, *base_unit_notice;  // argument tuples for print
    PyObject* wheel;                                   // the numbers 0 to 36, for choice
    PyObject *red, *first_dozen, *second_dozen;        // the table sets, as lists
};

// Texts and numbers of live play.
struct LiveConstants {
    PyObject *graph_title, *graph_name, *graph_icon;   // LiveGraph's fixed texts
    PyObject *strategy_name;                           // "Zarvell", for the record and the e-mail
    PyObject *refund_table;                            // the one table that refunds on zero
    PyObject *date_format, *sender_address;
    PyObject* from_addr_keyword;                       // ("from_addr",), keyword names of send_email
    PyObject *won, *lost, *tied, *table_limit;         // the live labels
    PyObject *dozen_maximum_index, *color_maximum_index;  // where max_bets holds each table maximum
    PyObject *message_pause, *spin_pause, *click_pause;  // 7, 0.5 and 0.05 seconds
};

struct Builtins {
    PyObject *print, *round, *range, *max;
};

struct ModuleState {
    boundary::Namespace globals;
    Names names{};
    Constants constants{};
    LiveConstants live{};
    Builtins builtins{};
    bool constants_built = false;  // names and constants, kept from a failed import
    // The function objects as published, to recognise them on a lookup.
    PyObject* simulator_function = nullptr;
    GeneratorOriginals generator;
    // Look-ups of the hot loops, good while nothing watched changes.
    Watch watch;
    LookupCaches caches;
    // When the long loops last let other threads in.
    boundary::Pacing pacing;
};

extern ModuleState state;

inline const Names& names() noexcept { return state.names; }
inline const Constants& constants() noexcept { return state.constants; }
inline const LiveConstants& live_constants() noexcept { return state.live; }

// A name of the module namespace, looked up at this moment.
inline boundary::Ref global(PyObject* name,
                            std::source_location where = std::source_location::current()) {
    return state.globals.lookup(name, where);
}

// The same, cached in `cache`: the namespace and the built-ins are watched.
inline boundary::Ref global(PyObject* name, GlobalCache& cache,
                            std::source_location where = std::source_location::current()) {
    if (cache.epoch == state.watch.epoch()) return boundary::Ref::borrow(cache.value);
    boundary::Ref found = global(name, where);
    if (state.watch.dict(state.globals.globals()) && state.watch.dict(state.globals.builtins())) {
        cache = GlobalCache{found.get(), state.watch.epoch()};
    }
    return found;
}

// Builds names and constants (execution step, before anything is imported).
void build_names_and_constants();
// Looks up the four built-ins, which stay fixed from here on.
void bind_builtins(PyObject* builtins_module);
// Builds the argument tuples and the wheel (needs the built-ins).
void build_fixed_arguments();

}  // namespace zarvell
