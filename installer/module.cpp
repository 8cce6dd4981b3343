// The installer module: importing it adds the strategy's entry to the host's
// strategy menu, right after the entry of Halvarine.
#include <Python.h>

#include "boundary/calls.hpp"
#include "boundary/errors.hpp"
#include "boundary/module_setup.hpp"
#include "boundary/names.hpp"
#include "boundary/single_module.hpp"
#include "installer/insertion.hpp"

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

Ref import(PyObject* globals, const char* name) { return boundary::import_module(globals, name); }

void bind(PyObject* module, const char* name, const Ref& value) {
    boundary::bind(module, boundary::intern(name), value);
}

Ref string(const char* text) { return check(PyUnicode_FromString(text)); }

void execute_body(PyObject* module) {
    Ref builtins = check(PyImport_ImportModule("builtins"));
    prepare_insertion(builtins.get());
    PyObject* globals = PyModule_GetDict(module);
    boundary::Namespace ns;
    ns.attach(globals, PyModule_GetDict(builtins.get()));

    Ref os = import(globals, "os");
    bind(module, "os", os);
    Ref sys = import(globals, "sys");
    bind(module, "sys", sys);
    Ref add_code_after_line = publish_insertion_functions(module);
    Ref code = string(option_code);
    bind(module, "code1", code);

    Ref os_path = boundary::attribute(os.get(), boundary::intern("path"));
    Ref file = ns.lookup(boundary::intern("__file__"));
    Ref absolute = boundary::call_method(os_path.get(), boundary::intern("abspath"), {file.get()});
    Ref own_folder =
        boundary::call_method(os_path.get(), boundary::intern("dirname"), {absolute.get()});

    // A frozen build of the host unpacks its files into _MEIPASS.
    Ref base = Ref::steal(PyObject_GetAttr(sys.get(), boundary::intern("_MEIPASS")));
    if (!base) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) boundary::fail();
        PyErr_Clear();
        base = own_folder;
    }
    bind(module, "base_path", base);
    PyObject* join = boundary::intern("join");
    Ref html = boundary::call_method(os_path.get(), join, {base.get(), string("index.html").get()});
    bind(module, "file_path_html", html);
    // Formed for the host's sake; the installer never opens it.
    Ref js = boundary::call_method(os_path.get(), join, {base.get(), string("scripts.js").get()});
    bind(module, "file_path_js", js);

    boundary::call(add_code_after_line.get(),
                   {html.get(), code.get(), string(halvarine_anchor).get()});
}

boundary::SingleModule frame(module_name, execute_body);

}  // namespace
}  // namespace installer

PyMODINIT_FUNC PyInit_Add_strategy_Zarvell() { return installer::frame.init(); }
