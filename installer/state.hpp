#pragma once
// Process-wide state of the installer module: made once by the import, read
// by every call, never freed.
#include <Python.h>

#include "boundary/names.hpp"

namespace installer {

// Every interned name that is an identifier, once.
#define INSTALLER_NAMES(NAME)                                                                      \
    /* Looked up in the module namespace, then the built-ins. */                                  \
    NAME(open) NAME(print) NAME(os)                                                                \
    /* Bound in the module namespace by the run. */                                                \
    NAME(sys) NAME(code1) NAME(base_path) NAME(file_path_html) NAME(file_path_js)                  \
    /* Attributes and methods. */                                                                  \
    NAME(path) NAME(readlines) NAME(write) NAME(truncate) NAME(close) NAME(endswith) NAME(rstrip)  \
    NAME(abspath) NAME(realpath) NAME(dirname) NAME(basename) NAME(join) NAME(stat) NAME(chmod)    \
    NAME(chown) NAME(replace) NAME(remove) NAME(st_mode) NAME(st_uid) NAME(st_gid) NAME(st_nlink)

struct Names {
    BOUNDARY_INTERNED_NAMES(INSTALLER_NAMES)
    // Texts that are not identifiers, and a number; each made beside its
    // text by prepare_state().
    PyObject* module_file = nullptr;      // "__file__"
    PyObject* frozen_folder = nullptr;    // "_MEIPASS", set on `sys` by a frozen build of the host
    PyObject* read_mode = nullptr;        // "r"
    PyObject* update_mode = nullptr;      // "r+": writes without emptying the file first
    PyObject* create_mode = nullptr;      // "x"
    PyObject* line_feed = nullptr;        // "\n"
    PyObject* nothing = nullptr;          // ""
    PyObject* permission_bits = nullptr;  // 0o7777
};

struct ModuleState {
    bool made = false;
    Names names{};
    PyObject* builtins = nullptr;  // the built-in module's namespace, where names resolve last
};

extern ModuleState state;

// Makes the names and constants once and takes the built-ins; called by the
// module body before anything is published.
void prepare_state(PyObject* builtins_module);

inline const Names& names() noexcept { return state.names; }

}  // namespace installer
