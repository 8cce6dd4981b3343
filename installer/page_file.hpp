#pragma once
// The page on disk: reading its lines, and writing its new text.
#include <Python.h>

#include "boundary/names.hpp"
#include "boundary/ref.hpp"

namespace installer {

// The lines of the text file at `file_path`, read with the namespace's
// `open` in mode "r", as a new list that only the caller holds.
boundary::Ref read_lines(const boundary::Namespace& ns, PyObject* file_path);

// Makes `text` the content of the file at `file_path`, which held `as_read`
// (the list read_lines gave) when it was read.
//
// A page the user may not write is refused with the error of opening it for
// writing. A page with one name is replaced in one step by a file written
// beside it, which takes its owner, group and permission bits. Where that
// file cannot be made, written or moved onto the page, or the page has
// several names (hard links) or is no regular file, the page is rewritten in
// place: the whole new text over the old, then cut to its length, and when
// that write fails, the text as read is put back. Neither way prints
// anything; a link stays a link and the file it points to is edited.
void write_page(const boundary::Namespace& ns, PyObject* file_path, PyObject* text,
                PyObject* as_read);

}  // namespace installer
