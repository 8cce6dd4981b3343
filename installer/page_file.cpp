#include "installer/page_file.hpp"

#include "boundary/calls.hpp"
#include "boundary/errors.hpp"
#include "installer/error_context.hpp"
#include "installer/file_services.hpp"
#include "installer/line_edit.hpp"
#include "installer/state.hpp"
#include "installer/temporary_file.hpp"

namespace installer {
namespace {

using boundary::check;
using boundary::ErrorSet;
using boundary::Ref;

// The file-type bits of st_mode and the value for a regular file, the same
// on every system Python runs on (the stat module's S_IFMT and S_IFREG).
constexpr long file_type_bits = 0170000;
constexpr long regular_file = 0100000;

long status_field(PyObject* status, PyObject* name) {
    Ref value = boundary::attribute(status, name);
    const long number = PyLong_AsLong(value.get());
    if (number == -1 && PyErr_Occurred()) boundary::fail();
    return number;
}

// Replacing anything but a regular file with one name would cut it off from
// its other names, or turn a special file into a plain one.
bool replaceable(PyObject* status) {
    const Names& n = names();
    return (status_field(status, n.st_mode) & file_type_bits) == regular_file &&
           status_field(status, n.st_nlink) == 1;
}

void write_and_cut(PyObject* file, PyObject* text) {
    const Names& n = names();
    boundary::call_method(file, n.write, {text});
    // At the end of what was written; flushes it first.
    boundary::call_method(file, n.truncate, {});
}

// Opens `file_path` with `mode`, runs `work` on the file and closes it, as a
// `with` block does.
template <class Work>
void with_open(const FileServices& files, PyObject* file_path, PyObject* mode, Work&& work) {
    Ref file = boundary::call(files.open.get(), {file_path, mode});
    boundary::on_error([&] { work(file.get()); }, [&] { close_after_error(file.get()); });
    boundary::call_method(file.get(), names().close, {});
}

// The new content goes to a file of its own and replaces the page in one
// step, so a failure leaves the page as it was. False, with the file gone
// and no error set, when the system refuses any step of that (a read-only
// folder, a page mounted on its own, another file system, a name too long
// for the extra characters, a full disk): the page is then rewritten in place.
bool replaced(const FileServices& files, PyObject* page, PyObject* status, PyObject* text) {
    try {
        TemporaryFile temporary(files, page);
        boundary::on_error(
            [&] {
                // While the new file is still empty, so the content is never
                // readable by more users than the page allows.
                temporary.take_owner_and_mode(status);
                boundary::call_method(temporary.file(), names().write, {text});
                temporary.commit(page);
            },
            [&] { temporary.discard(); });
        return true;
    } catch (const ErrorSet&) {
        if (!PyErr_ExceptionMatches(PyExc_OSError)) throw;
        PyErr_Clear();
        return false;
    }
}

// After a failed rewrite in place, while its error is pending: the text as
// read goes back over the page. Where line ends stay one character it takes
// no more room than the page did, so this works even on a full disk; where
// it fails too, that failure is dropped.
void put_back(const FileServices& files, PyObject* file_path, PyObject* as_read) {
    boundary::keeping_pending_error([&] {
        Ref text = joined(as_read);
        with_open(files, file_path, names().update_mode,
                  [&](PyObject* file) { write_and_cut(file, text.get()); });
    });
}

// Opening without emptying, then writing the whole text before cutting the
// file to it, so a failed write never leaves the page empty or short. Any
// failure once the file is open puts the text as read back: an error line
// always means the page holds what it held.
void rewrite_in_place(const FileServices& files, PyObject* file_path, PyObject* text,
                      PyObject* as_read) {
    const Names& n = names();
    Ref file = boundary::call(files.open.get(), {file_path, n.update_mode});
    boundary::on_error(
        [&] {
            write_and_cut(file.get(), text);
            boundary::call_method(file.get(), n.close, {});
        },
        [&] {
            // Its buffer may still hold text that did not fit; the write's
            // error is the one to report.
            boundary::keeping_pending_error([&] { boundary::call_method(file.get(), n.close, {}); });
            put_back(files, file_path, as_read);
        });
}

}  // namespace

Ref read_lines(const boundary::Namespace& ns, PyObject* file_path) {
    const FileServices files{ns.lookup(names().open), {}, {}};
    Ref lines;
    with_open(files, file_path, names().read_mode, [&](PyObject* file) {
        lines = boundary::call_method(file, names().readlines, {});
    });
    return check(PySequence_List(lines.get()));
}

void write_page(const boundary::Namespace& ns, PyObject* file_path, PyObject* text,
                PyObject* as_read) {
    const FileServices files = FileServices::look_up(ns);
    const Names& n = names();
    Ref page = boundary::call_method(files.os_path.get(), n.realpath, {file_path});
    Ref status = boundary::call_method(files.os.get(), n.stat, {page.get()});
    if (replaceable(status.get())) {
        // A page the user may not write stays as it is, with the error of
        // opening it for writing: replacing it would override its bits.
        with_open(files, file_path, n.update_mode, [](PyObject*) {});
        if (replaced(files, page.get(), status.get(), text)) return;
    }
    rewrite_in_place(files, file_path, text, as_read);
}

}  // namespace installer
