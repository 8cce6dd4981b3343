#pragma once
// The line edit itself, apart from any file: the lines a file is to receive,
// made from the lines it holds, and the text they form.
#include <Python.h>

#include <cstddef>

#include "boundary/ref.hpp"

namespace installer {

// What stands between the anchor line and the inserted text.
enum Placement : std::size_t {
    after_anchor,       // nothing; the anchor line loses its LF
    after_next_line,    // the line after the anchor line, when there is one
    after_next_three,   // the three lines after it, when all three exist
};

// The lines the file is to receive, or an empty Ref when no line holds the
// anchor. `file_lines` is what the file's readlines() returned; the scan works
// on its own copy, so code run by a line (a str subclass's __contains__, say)
// cannot change what is being scanned.
boundary::Ref insert_after_anchor(PyObject* file_lines, PyObject* code, PyObject* anchor,
                                  Placement placement);

// The lines joined into one text. Each must be a str, as a text file's
// write() demands, and with the same TypeError: the text is formed whole
// before the file is touched.
boundary::Ref joined(PyObject* lines);

}  // namespace installer
