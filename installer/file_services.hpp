#pragma once
// What one call uses for its file work, looked up in the module namespace
// (then the built-ins) when the work starts, so a caller may rebind them.
#include <Python.h>

#include "boundary/calls.hpp"
#include "boundary/names.hpp"
#include "boundary/ref.hpp"
#include "installer/state.hpp"

namespace installer {

struct FileServices {
    boundary::Ref open;
    boundary::Ref os;
    boundary::Ref os_path;

    static FileServices look_up(const boundary::Namespace& ns) {
        FileServices found{ns.lookup(names().open), ns.lookup(names().os), {}};
        found.os_path = boundary::attribute(found.os.get(), names().path);
        return found;
    }
};

}  // namespace installer
