#pragma once
// The interned names and constants of the insertion functions, made once at
// import and kept for the life of the process. Each member is initialised
// with its own text, so two names cannot trade places.
#include <Python.h>

#include "boundary/errors.hpp"
#include "boundary/names.hpp"

namespace installer {

struct Names {
    // Looked up in the module namespace, then the built-ins.
    PyObject* open = boundary::intern("open");
    PyObject* print = boundary::intern("print");
    PyObject* os = boundary::intern("os");
    // Attributes and methods.
    PyObject* path = boundary::intern("path");
    PyObject* readlines = boundary::intern("readlines");
    PyObject* write = boundary::intern("write");
    PyObject* truncate = boundary::intern("truncate");
    PyObject* close = boundary::intern("close");
    PyObject* endswith = boundary::intern("endswith");
    PyObject* rstrip = boundary::intern("rstrip");
    PyObject* realpath = boundary::intern("realpath");
    PyObject* dirname = boundary::intern("dirname");
    PyObject* basename = boundary::intern("basename");
    PyObject* join = boundary::intern("join");
    PyObject* stat = boundary::intern("stat");
    PyObject* chmod = boundary::intern("chmod");
    PyObject* chown = boundary::intern("chown");
    PyObject* replace = boundary::intern("replace");
    PyObject* remove = boundary::intern("remove");
    PyObject* st_mode = boundary::intern("st_mode");
    PyObject* st_uid = boundary::intern("st_uid");
    PyObject* st_gid = boundary::intern("st_gid");
    PyObject* st_nlink = boundary::intern("st_nlink");
    // Arguments.
    PyObject* read_mode = boundary::intern("r");
    PyObject* update_mode = boundary::intern("r+");  // writes without emptying the file first
    PyObject* create_mode = boundary::intern("x");
    PyObject* line_feed = boundary::intern("\n");
    PyObject* nothing = boundary::intern("");
    PyObject* permission_bits = boundary::check(PyLong_FromLong(07777)).release();
};

// Makes the names; called by the module body before anything is published.
void prepare_names();

// The names, once prepare_names() has made them.
const Names& names() noexcept;

}  // namespace installer
