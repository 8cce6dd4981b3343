// Set-up, the wait for the table and the polling loop of a live run.
#include "strategy/live/live_run.hpp"

#include "boundary/calls.hpp"
#include "boundary/errors.hpp"
#include "rules/live.hpp"
#include "strategy/host/host.hpp"
#include "strategy/live/live_state.hpp"

namespace zarvell {

using boundary::check;
using boundary::Ref;
using boundary::truth;

namespace {

// One item of a fresh max_bets answer; the host is asked once per item.
Amount table_maximum(const LiveRun& run, PyObject* index) {
    Ref maxima = corvane(names().max_bets, {run.casino, run.table});
    return Amount::adopt(check(PyObject_GetItem(maxima.get(), index)));
}

void read_table_maxima(LiveRun& run) {
    run.max_dozen = table_maximum(run, live_constants().dozen_maximum_index);
    run.max_color = table_maximum(run, live_constants().color_maximum_index);
}

// Mutes the table and speaks twice at the first light, then only asks again
// until the light is off.
void wait_for_table(const LiveRun& run) {
    bool mute_called = false;
    bool message_told = false;
    while (truth(corvane(names().is_light, {run.casino, run.table}).get())) {
        if (!mute_called) {
            corvane(names().mute, {run.casino, run.table});
            mute_called = true;
        }
        if (!message_told) {
            corvane(names().speak_message, {});
            pause(live_constants().message_pause);
            corvane(names().speak_message, {});
            message_told = true;
        }
    }
}

bool host_says(PyObject* question, const LiveRun& run) {
    return truth(corvane(question, {run.casino, run.table}).get());
}

}  // namespace

Ref clock(PyObject* operation, std::initializer_list<PyObject*> args, std::source_location where) {
    Ref time = global(names().time, where);
    return boundary::call_method(time.get(), operation, args, where);
}

void pause(PyObject* seconds, std::source_location where) { clock(names().sleep, {seconds}, where); }

LiveRun::LiveRun(const LiveArguments& a)
    : casino(a.casino),
      table(a.table),
      currency(a.currency),
      base_unit(a.base_unit),
      to_addr(a.to_addr),
      version(a.version),
      live_stats(a.liveStats),
      start_time(clock(names().time, {})),
      rules(start_run({a.base_unit, a.initial_balance, a.goal, a.max_loss})),
      spins(check(PyList_New(0))),
      balances(check(PyList_New(0))) {
    // Refused before the host is touched: at a real table such a run never ends.
    require_positive_base_unit(rules, "Zarvell_Strategy");
}

void play_live_run(const LiveArguments& arguments) {
    LiveRun run(arguments);
    read_table_maxima(run);
    wait_for_table(run);
    if (truth(run.live_stats)) open_graph(run);

    // Live play's continue test keeps a margin of the stake computed last.
    while (rules::live_goes_on(run.rules)) {
        if (host_says(names().can_I_bet, run) && !place_bet(run)) break;
        if (!host_says(names().bet_time_closed, run)) continue;
        pause(live_constants().spin_pause);
        // Betting open again after the close means the spin is over.
        if (host_says(names().can_I_bet, run)) settle_spin(run);
    }
    report(run);
}

}  // namespace zarvell
