// add_code_after_line and its two siblings: read a text file as lines, put a
// text after the first line that holds an anchor, and write the file back.
// Their failures are reported by one printed line, never raised; only
// argument errors, interrupts and exit requests reach the caller.
#include "installer/insertion.hpp"

#include <array>
#include <optional>
#include <source_location>

#include "boundary/args.hpp"
#include "boundary/errors.hpp"
#include "boundary/module_setup.hpp"
#include "boundary/names.hpp"
#include "installer/error_context.hpp"
#include "boundary/forced_unwind.hpp"
#include "installer/line_edit.hpp"
#include "installer/names.hpp"
#include "installer/page_file.hpp"

namespace installer {
namespace {

using boundary::check;
using boundary::ErrorSet;
using boundary::Namespace;
using boundary::Ref;

constexpr std::array<const char*, 3> function_names = {
    "add_code_after_line", "add_code_after_two_lines", "add_code_after_three_lines"};
constexpr std::array<const char*, 3> entry_names = {
    "Add_strategy_Zarvell.add_code_after_line", "Add_strategy_Zarvell.add_code_after_two_lines",
    "Add_strategy_Zarvell.add_code_after_three_lines"};

PyObject* builtins_namespace = nullptr;
std::array<std::optional<boundary::Signature<3>>, 3> signatures;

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
            boundary::rethrow_if_forced_unwind();
            boundary::translate_current_exception();
            if (!PyErr_ExceptionMatches(PyExc_Exception)) {
                throw ErrorSet{std::source_location::current()};
            }
            report_error(ns);
        }
        return Py_NewRef(Py_None);
    });
}

using boundary::fastcall_method;

PyMethodDef definitions[] = {
    fastcall_method<insertion<after_anchor>>(function_names[after_anchor]),
    fastcall_method<insertion<after_next_line>>(function_names[after_next_line]),
    fastcall_method<insertion<after_next_three>>(function_names[after_next_three]),
};

}  // namespace

void prepare_insertion(PyObject* builtins_module) {
    builtins_namespace = PyModule_GetDict(builtins_module);
    prepare_names();
    for (std::size_t i = 0; i < signatures.size(); ++i) {
        if (signatures[i]) continue;
        signatures[i].emplace(function_names[i], std::array<const char*, 3>{
                                                     "file_path", "code_to_add", "target_line"});
    }
}

Ref publish_insertion_functions(PyObject* module) {
    Ref module_name = check(PyModule_GetNameObject(module));
    Ref first;
    for (PyMethodDef& definition : definitions) {
        Ref function = boundary::publish_function(module, definition, module, module_name.get());
        if (!first) first = function;
    }
    return first;
}

}  // namespace installer
