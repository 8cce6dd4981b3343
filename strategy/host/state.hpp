#pragma once
// Process-wide state of the strategy module: made once by the import, read by
// every call, never freed.
#include <Python.h>

#include "boundary/names.hpp"
#include "boundary/ref.hpp"
#include "boundary/single_module.hpp"

namespace zarvell {

struct Names {
    // Module namespace.
    PyObject *Corvane, *time, *datetime, *random, *Plotvane, *Zarvell_Simulator;
    // Attributes and host operations.
    PyObject *choice, *fibonacci, *get_base_units, *max_bets, *is_light, *mute, *speak_message,
        *can_I_bet, *bet_time_closed, *result_check, *find_best_combination, *click_at_base_unit,
        *click_on_red, *click_on_twelve, *format_time, *save_balance, *save_data, *send_email,
        *LiveGraph, *update_graph, *keep_alive, *run, *sleep, *now, *date, *strftime, *items,
        *from_addr, *index;
};

struct Constants {
    PyObject *int_0, *int_1, *int_2, *int_3, *float_0;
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
    PyObject *int_5, *int_6;                           // items of max_bets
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
    // The function objects as published, to recognise them on a lookup.
    PyObject* simulator_function = nullptr;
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

// Builds names and constants (execution step, before anything is imported).
void build_names_and_constants();
// Looks up the four built-ins, which stay fixed from here on.
void bind_builtins(PyObject* builtins_module);
// Builds the argument tuples and the wheel (needs the built-ins).
void build_fixed_arguments();

}  // namespace zarvell
