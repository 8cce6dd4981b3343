// The installer module: importing it adds the strategy's entry to the host's
// strategy menu, right after the entry of Halvarine.
#include <Python.h>

#include "boundary/calls.hpp"
#include "boundary/errors.hpp"
#include "boundary/module_setup.hpp"
#include "boundary/names.hpp"
#include "boundary/single_module.hpp"
#include "installer/insertion.hpp"
#include "installer/state.hpp"

namespace installer {
namespace {

using boundary::check;
using boundary::Ref;

constexpr const char* module_name = "Add_strategy_Zarvell";

// The option line, on a line of its own, indented as the host's menu is.
constexpr const char* option_code =
    "\n                                            <option value=\"Zarvell\">Zarvell</option>\n";
// The blank after the element belongs to the anchor.
constexpr const char* halvarine_anchor = "<option value=\"Halvarine\">Halvarine</option> ";

Ref string(const char* text) { return check(PyUnicode_FromString(text)); }

void execute_body(PyObject* module) {
    Ref builtins = check(PyImport_ImportModule("builtins"));
    prepare_insertion(builtins.get());
    const Names& n = names();
    PyObject* globals = PyModule_GetDict(module);
    boundary::Namespace ns;
    ns.attach(globals, PyModule_GetDict(builtins.get()));

    Ref os = boundary::import_module(globals, "os");
    boundary::bind(module, n.os, os);
    Ref sys = boundary::import_module(globals, "sys");
    boundary::bind(module, n.sys, sys);
    Ref add_code_after_line = publish_insertion_functions(module);
    Ref code = string(option_code);
    boundary::bind(module, n.code1, code);

    Ref os_path = boundary::attribute(os.get(), n.path);
    Ref file = ns.lookup(n.module_file);
    Ref absolute = boundary::call_method(os_path.get(), n.abspath, {file.get()});
    Ref own_folder = boundary::call_method(os_path.get(), n.dirname, {absolute.get()});

    // A frozen build of the host unpacks its files into _MEIPASS.
    Ref base = Ref::steal(PyObject_GetAttr(sys.get(), n.frozen_folder));
    if (!base) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) boundary::fail();
        PyErr_Clear();
        base = own_folder;
    }
    boundary::bind(module, n.base_path, base);
    Ref html = boundary::call_method(os_path.get(), n.join, {base.get(), string("index.html").get()});
    boundary::bind(module, n.file_path_html, html);
    // Formed for the host's sake; the installer never opens it.
    Ref js = boundary::call_method(os_path.get(), n.join, {base.get(), string("scripts.js").get()});
    boundary::bind(module, n.file_path_js, js);

    boundary::call(add_code_after_line.get(),
                   {html.get(), code.get(), string(halvarine_anchor).get()});
}

}  // namespace

boundary::SingleModule frame(module_name, nullptr, insertion_rows(), boundary::RecursionNote::None, execute_body);

}  // namespace installer

PyMODINIT_FUNC PyInit_Add_strategy_Zarvell() { return installer::frame.init(); }
