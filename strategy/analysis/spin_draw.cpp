/*
 * Calls the choice method of whatever random is bound now, passing the shared wheel, and returns
 * its result unconverted.
 */
#include "strategy/analysis/spin_draw.hpp"

#include "boundary/calls.hpp"
#include "strategy/frame/state.hpp"

namespace zarvell {

boundary::Ref draw_spin(std::source_location where) {
    boundary::Ref random = global(names().random, where);
    return boundary::call_method(random.get(), names().choice, {constants().wheel}, where);
}

}  // namespace zarvell
