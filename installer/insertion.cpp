// add_code_after_line and its two siblings: read a text file as lines, put a
// text after the first line that holds an anchor, and write the file back.
// Their failures are reported by one printed line, never raised; only
// argument errors, interrupts and exit requests reach the caller.
#include "installer/insertion.hpp"

#include <array>
#include <cstdio>
#include <optional>
#include <random>
#include <source_location>

#include "boundary/args.hpp"
#include "boundary/calls.hpp"
#include "boundary/errors.hpp"
#include "boundary/names.hpp"

namespace installer {
namespace {

using boundary::check;
using boundary::check_status;
using boundary::ErrorSet;
using boundary::Namespace;
using boundary::Ref;

// What stands between the anchor line and the inserted text.
enum Placement : std::size_t {
    after_anchor,       // nothing; the anchor line loses its LF
    after_next_line,    // the line after the anchor line, when there is one
    after_next_three,   // the three lines after it, when all three exist
};

constexpr std::array<const char*, 3> function_names = {
    "add_code_after_line", "add_code_after_two_lines", "add_code_after_three_lines"};
constexpr std::array<const char*, 3> entry_names = {
    "Add_strategy_Zarvell.add_code_after_line", "Add_strategy_Zarvell.add_code_after_two_lines",
    "Add_strategy_Zarvell.add_code_after_three_lines"};

struct Names {
    PyObject *open, *print, *os, *path, *readlines, *writelines, *close, *endswith, *rstrip,
        *realpath, *dirname, *basename, *join, *stat, *chmod, *chown, *replace, *remove, *st_mode,
        *st_uid, *st_gid;
    PyObject *read_mode, *create_mode, *line_feed, *permission_bits;
};

Names n{};
PyObject* builtins_namespace = nullptr;
std::array<std::optional<boundary::Signature<3>>, 3> signatures;

// `body`, and `cleanup` while its error is pending, as a `finally` would.
template <class Body, class Cleanup>
void on_error(Body&& body, Cleanup&& cleanup) {
    try {
        body();
    } catch (const ErrorSet&) {
        cleanup();
        throw;
    } catch (...) {
        boundary::translate_current_exception();
        cleanup();
        throw ErrorSet{std::source_location::current()};
    }
}

// Closes `file` while an error is pending, as leaving a `with` block does: an
// error of the close replaces the pending one, which becomes its context.
void close_after_error(PyObject* file) noexcept {
    PyObject* pending = PyErr_GetRaisedException();
    PyObject* result = PyObject_CallMethodNoArgs(file, n.close);
    if (result != nullptr) {
        Py_DECREF(result);
        PyErr_SetRaisedException(pending);
        return;
    }
    PyObject* raised = PyErr_GetRaisedException();
    if (raised != pending) {
        PyException_SetContext(raised, pending);
    } else {
        Py_XDECREF(pending);
    }
    PyErr_SetRaisedException(raised);
}

// Removes the temporary file while an error is pending. The pending error is
// the one worth reporting, so a failing removal is not.
void remove_after_error(PyObject* os, PyObject* path) noexcept {
    PyObject* pending = PyErr_GetRaisedException();
    PyObject* result = PyObject_CallMethodOneArg(os, n.remove, path);
    if (result != nullptr) {
        Py_DECREF(result);
    } else {
        PyErr_Clear();
    }
    PyErr_SetRaisedException(pending);
}

void print_line(const Namespace& ns, PyObject* text) {
    Ref print = ns.lookup(n.print);
    boundary::call(print.get(), {text});
}

Ref read_lines(const Namespace& ns, PyObject* path) {
    Ref open = ns.lookup(n.open);
    Ref file = boundary::call(open.get(), {path, n.read_mode});
    Ref lines;
    on_error([&] { lines = boundary::call_method(file.get(), n.readlines, {}); },
             [&] { close_after_error(file.get()); });
    boundary::call_method(file.get(), n.close, {});
    return lines;
}

void append(PyObject* list, PyObject* item) { check_status(PyList_Append(list, item)); }

// The lines the file is to receive, or an empty Ref when no line holds the
// anchor. Lines placed before the text are passed over by the scan, so each
// line of the file is written once.
Ref insert_after_anchor(PyObject* file_lines, PyObject* code, PyObject* target,
                        Placement placement) {
    Ref lines = check(PySequence_Fast(file_lines, "readlines() must return a sequence"));
    const Py_ssize_t count = PySequence_Fast_GET_SIZE(lines.get());
    PyObject** items = PySequence_Fast_ITEMS(lines.get());
    Ref result = check(PyList_New(0));
    bool found = false;
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* line = items[i];
        append(result.get(), line);
        if (found || check_status(PySequence_Contains(line, target)) == 0) continue;
        switch (placement) {
            case after_anchor:
                if (boundary::truth(
                        boundary::call_method(line, n.endswith, {n.line_feed}).get())) {
                    Ref stripped = boundary::call_method(line, n.rstrip, {n.line_feed});
                    check_status(PyList_SetItem(result.get(), PyList_GET_SIZE(result.get()) - 1,
                                                stripped.release()));
                }
                break;
            case after_next_line:
                if (i + 1 < count) append(result.get(), items[++i]);
                break;
            case after_next_three:
                if (i + 3 < count) {
                    for (int k = 0; k < 3; ++k) append(result.get(), items[++i]);
                }
                break;
        }
        append(result.get(), code);
        found = true;
    }
    return found ? result : Ref();
}

// A new, hidden file beside `target`, opened for writing in text mode. Its
// random part keeps it from clashing with a concurrent writer's.
void create_temporary(const Namespace& ns, PyObject* os_path, PyObject* target, Ref& path,
                      Ref& file) {
    static std::mt19937_64 random_part{std::random_device{}()};
    Ref folder = boundary::call_method(os_path, n.dirname, {target});
    Ref name = boundary::call_method(os_path, n.basename, {target});
    Ref open = ns.lookup(n.open);
    for (int attempt = 0;; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%016llx.tmp",
                      static_cast<unsigned long long>(random_part()));
        Ref leaf = PyBytes_Check(name.get())
                       ? check(PyBytes_FromFormat(".%s%s", PyBytes_AS_STRING(name.get()), suffix))
                       : check(PyUnicode_FromFormat(".%S%s", name.get(), suffix));
        path = boundary::call_method(os_path, n.join, {folder.get(), leaf.get()});
        try {
            file = boundary::call(open.get(), {path.get(), n.create_mode});
            return;
        } catch (const ErrorSet&) {
            if (attempt >= 99 || !PyErr_ExceptionMatches(PyExc_FileExistsError)) throw;
            PyErr_Clear();
        }
    }
}

// The new file takes the old one's permission bits and, where the system
// lets this user give it away, its owner and group.
void copy_owner_and_mode(PyObject* os, PyObject* path, PyObject* status) {
    Ref chown = Ref::steal(PyObject_GetAttr(os, n.chown));
    if (!chown) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) boundary::fail();
        PyErr_Clear();
    } else {
        Ref uid = boundary::attribute(status, n.st_uid);
        Ref gid = boundary::attribute(status, n.st_gid);
        try {
            // Before the mode: a change of owner may clear set-id bits.
            boundary::call(chown.get(), {path, uid.get(), gid.get()});
        } catch (const ErrorSet&) {
            if (!PyErr_ExceptionMatches(PyExc_OSError)) throw;
            PyErr_Clear();
        }
    }
    Ref mode = boundary::attribute(status, n.st_mode);
    Ref bits = check(PyNumber_And(mode.get(), n.permission_bits));
    boundary::call_method(os, n.chmod, {path, bits.get()});
}

// Opening the page itself for writing would empty it, and a failure after
// that would lose it: the content goes to a new file in the same folder,
// which then replaces the page in one step. A link stays a link; the file it
// points to receives the content.
void write_into_place(const Namespace& ns, PyObject* file_path, PyObject* lines) {
    Ref os = ns.lookup(n.os);
    Ref os_path = boundary::attribute(os.get(), n.path);
    Ref target = boundary::call_method(os_path.get(), n.realpath, {file_path});
    Ref status = boundary::call_method(os.get(), n.stat, {target.get()});
    Ref path;
    Ref file;
    create_temporary(ns, os_path.get(), target.get(), path, file);
    on_error(
        [&] {
            on_error(
                [&] {
                    // While the new file is still empty, so the content is
                    // never readable by more users than the page allows.
                    copy_owner_and_mode(os.get(), path.get(), status.get());
                    boundary::call_method(file.get(), n.writelines, {lines});
                },
                [&] { close_after_error(file.get()); });
            boundary::call_method(file.get(), n.close, {});
            boundary::call_method(os.get(), n.replace, {path.get(), target.get()});
        },
        [&] { remove_after_error(os.get(), path.get()); });
}

void edit(const Namespace& ns, PyObject* file_path, PyObject* code, PyObject* target,
          Placement placement) {
    Ref lines = read_lines(ns, file_path);
    Ref new_lines = insert_after_anchor(lines.get(), code, target, placement);
    if (!new_lines) {
        Ref message = check(PyUnicode_FromFormat(
            "Target line '%S' not found in file. Code not added.", target));
        print_line(ns, message.get());
        return;
    }
    write_into_place(ns, file_path, new_lines.get());
}

// Prints the pending ordinary error in place of raising it. An error of the
// print itself is raised, with the reported one as its context.
void report_error(const Namespace& ns) {
    Ref error = Ref::steal(PyErr_GetRaisedException());
    try {
        Ref message = check(PyUnicode_FromFormat("An error occurred: %S", error.get()));
        print_line(ns, message.get());
    } catch (const ErrorSet&) {
        PyObject* raised = PyErr_GetRaisedException();
        if (raised != error.get()) PyException_SetContext(raised, error.release());
        PyErr_SetRaisedException(raised);
        throw;
    }
}

template <Placement placement>
PyObject* insertion(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return boundary::entry_point(entry_names[placement], [&]() -> PyObject* {
        const auto a = signatures[placement]->bind(args, nargs, kwnames);
        // Names resolve in the module namespace, then the built-ins, at each
        // call, as in a function body.
        Namespace ns;
        ns.attach(PyModule_GetDict(module), builtins_namespace);
        try {
            edit(ns, a[0], a[1], a[2], placement);
        } catch (const ErrorSet&) {
            if (!PyErr_ExceptionMatches(PyExc_Exception)) throw;
            report_error(ns);
        } catch (...) {
            boundary::translate_current_exception();
            if (!PyErr_ExceptionMatches(PyExc_Exception)) {
                throw ErrorSet{std::source_location::current()};
            }
            report_error(ns);
        }
        return Py_NewRef(Py_None);
    });
}

template <auto Function>
PyMethodDef method(const char* name) {
    return {name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Function)),
            METH_FASTCALL | METH_KEYWORDS, nullptr};
}

PyMethodDef definitions[] = {
    method<insertion<after_anchor>>(function_names[after_anchor]),
    method<insertion<after_next_line>>(function_names[after_next_line]),
    method<insertion<after_next_three>>(function_names[after_next_three]),
};

PyObject* make_string(const char* text) { return boundary::intern(text); }

}  // namespace

void prepare_insertion(PyObject* builtins_module) {
    builtins_namespace = PyModule_GetDict(builtins_module);
    static bool prepared = false;
    if (prepared) return;
    for (std::size_t i = 0; i < signatures.size(); ++i) {
        signatures[i].emplace(function_names[i], std::array<const char*, 3>{
                                                     "file_path", "code_to_add", "target_line"});
    }
    n.open = make_string("open");
    n.print = make_string("print");
    n.os = make_string("os");
    n.path = make_string("path");
    n.readlines = make_string("readlines");
    n.writelines = make_string("writelines");
    n.close = make_string("close");
    n.endswith = make_string("endswith");
    n.rstrip = make_string("rstrip");
    n.realpath = make_string("realpath");
    n.dirname = make_string("dirname");
    n.basename = make_string("basename");
    n.join = make_string("join");
    n.stat = make_string("stat");
    n.chmod = make_string("chmod");
    n.chown = make_string("chown");
    n.replace = make_string("replace");
    n.remove = make_string("remove");
    n.st_mode = make_string("st_mode");
    n.st_uid = make_string("st_uid");
    n.st_gid = make_string("st_gid");
    n.read_mode = make_string("r");
    n.create_mode = make_string("x");
    n.line_feed = make_string("\n");
    n.permission_bits = check(PyLong_FromLong(07777)).release();
    prepared = true;
}

Ref publish_insertion_functions(PyObject* module) {
    Ref module_name = check(PyModule_GetNameObject(module));
    Ref first;
    for (PyMethodDef& definition : definitions) {
        Ref function = check(PyCFunction_NewEx(&definition, module, module_name.get()));
        check_status(PyModule_AddObjectRef(module, definition.ml_name, function.get()));
        if (!first) first = function;
    }
    return first;
}

}  // namespace installer
