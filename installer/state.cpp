#include "installer/state.hpp"

#include "boundary/errors.hpp"

namespace installer {

using boundary::intern;

ModuleState state;

void prepare_state(PyObject* builtins_module) {
    state.builtins = PyModule_GetDict(builtins_module);
    // Nothing here depends on the interpreter's state, so what a failed
    // import made whole is kept; a partial build is made again.
    if (state.made) return;
    Names& n = state.names;
    n.intern_all();
    n.module_file = intern("__file__");
    n.frozen_folder = intern("_MEIPASS");
    n.read_mode = intern("r");
    n.update_mode = intern("r+");
    n.create_mode = intern("x");
    n.line_feed = intern("\n");
    n.nothing = intern("");
    n.permission_bits = boundary::check(PyLong_FromLong(07777)).release();
    state.made = true;
}

}  // namespace installer
