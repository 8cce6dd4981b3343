#pragma once
#include <Python.h>

#include "boundary/parameters.hpp"
#include "boundary/ref.hpp"

namespace zarvell {

// The parameters of Zarvell_Strategy, as the host passes them (borrowed).
#define ZARVELL_LIVE_PARAMETERS(NAME)                                                                \
    NAME(casino) NAME(table) NAME(currency) NAME(base_unit) NAME(initial_balance) NAME(goal)          \
    NAME(max_loss) NAME(number) NAME(to_addr) NAME(version) NAME(liveStats)
struct LiveArguments {
    BOUNDARY_PARAMETERS(ZARVELL_LIVE_PARAMETERS)
};

// One live run at a table through the host, from set-up to the end-of-run
// report.
void play_live_run(const LiveArguments& arguments);

}  // namespace zarvell
