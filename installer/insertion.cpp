// add_code_after_line and its two siblings: read a text file as lines, put a
// text after the first line that holds an anchor, and write the file back.
// Their failures are reported by one printed line, never raised; only
// argument errors, interrupts and exit requests reach the caller.
#include "installer/insertion.hpp"

#include "boundary/errors.hpp"
#include "boundary/functions.hpp"
#include "boundary/names.hpp"
#include "installer/error_context.hpp"
#include "installer/line_edit.hpp"
#include "installer/state.hpp"
#include "installer/page_file.hpp"

namespace installer {
namespace {

using boundary::check;
using boundary::ErrorSet;
using boundary::Namespace;
using boundary::Ref;

template <Placement placement>
PyObject* insertion(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

#define INSTALLER_INSERTION_PARAMETERS(NAME) NAME(file_path) NAME(code_to_add) NAME(target_line)
struct InsertionArguments {
    BOUNDARY_PARAMETERS(INSTALLER_INSERTION_PARAMETERS)
};

// In the order of publication, which is that of Placement.
constexpr boundary::FunctionRow rows[] = {
    boundary::keywords_row<InsertionArguments>("add_code_after_line", insertion<after_anchor>),
    boundary::keywords_row<InsertionArguments>("add_code_after_two_lines", insertion<after_next_line>),
    boundary::keywords_row<InsertionArguments>("add_code_after_three_lines", insertion<after_next_three>),
};

void edit(const Namespace& ns, PyObject* file_path, PyObject* code, PyObject* target,
          Placement placement) {
    Ref as_read = read_lines(ns, file_path);
    Ref new_lines = insert_after_anchor(as_read.get(), code, target, placement);
    if (!new_lines) {
        Ref message = check(PyUnicode_FromFormat(
            "Target line '%S' not found in file. Code not added.", target));
        print_line(ns, message.get());
        return;
    }
    Ref text = joined(new_lines.get());
    write_page(ns, file_path, text.get(), as_read.get());
}

template <Placement placement>
PyObject* insertion(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return frame.functions().call<InsertionArguments>(placement, args, nargs, kwnames, [&](const InsertionArguments& a) -> PyObject* {
        // Names resolve in the module namespace, then the built-ins, at each
        // call, as in a function body.
        Namespace ns;
        ns.attach(PyModule_GetDict(module), state.builtins);
        try {
            boundary::as_interpreter_error([&] { edit(ns, a.file_path, a.code_to_add, a.target_line, placement); });
        } catch (const ErrorSet&) {
            // Interrupts and exit requests pass on to the caller.
            if (!PyErr_ExceptionMatches(PyExc_Exception)) throw;
            report_error(ns);
        }
        return Py_NewRef(Py_None);
    });
}

}  // namespace

std::span<const boundary::FunctionRow> insertion_rows() noexcept { return rows; }

void prepare_insertion(PyObject* builtins_module) {
    prepare_state(builtins_module);
    frame.functions().prepare();
}

Ref publish_insertion_functions(PyObject* module) {
    Ref module_name = check(PyModule_GetNameObject(module));
    return frame.functions().publish(module, module, module_name.get())[after_anchor];
}

}  // namespace installer
