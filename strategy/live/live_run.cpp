#include "strategy/live/live_run.hpp"

#include "boundary/errors.hpp"

namespace zarvell {

void play_live_run(PyObject* const*) {
    boundary::fail_with(PyExc_NotImplementedError, "live play is not built yet");
}

}  // namespace zarvell
