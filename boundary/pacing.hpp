#pragma once
// Long loops of ours let the interpreter in now and then, as its own
// evaluation loop does between bytecodes: pending signal handlers run
// (Ctrl-C raises KeyboardInterrupt there), and a thread waiting for the GIL
// gets it. Without this a loop whose callees run no bytecode (a host
// function written in C, a cached one) could neither be interrupted nor
// share the interpreter for as long as it runs.
#include <Python.h>

#include <chrono>
#include <source_location>

namespace boundary {

// One module's pacing, kept in its process-wide state: when its loops last
// handed the GIL over. Read and written only with the GIL held.
class Pacing {
public:
    // Runs pending signal handlers, raising ErrorSet for an error one of
    // them raises; every few milliseconds also releases the GIL and takes it
    // again. Cheap enough to call once per simulated run.
    void let_interpreter_in(std::source_location where = std::source_location::current());

private:
    std::chrono::steady_clock::time_point next_handover_{};
};

}  // namespace boundary
