/*
 * Turns a table of function rows into the docstrings, interned names and method entries the
 * interpreter needs, then into function objects bound in a module. Preparation must succeed before
 * publishing or calling, since both read what it built. The results live on the heap and are never
 * freed, because method entries point into their strings.
 */
#include "boundary/functions.hpp"

#include <memory>

#include "boundary/module_setup.hpp"
#include "boundary/names.hpp"

namespace boundary {

void FunctionTable::prepare() {
    if (made_ != nullptr) return;
    // Sized once and never grown: a moved element could leave the c_str() pointers in its method
    // entry dangling.
    auto made = std::make_unique<std::vector<Made>>(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const FunctionRow& row = rows_[i];
        Made& m = (*made)[i];
        // The calls bind into an array of max_parameters slots, and bind_arguments does not check
        // its size.
        if (row.parameters.size() > max_parameters) {
            fail_with(PyExc_SystemError, "too many parameters for an exported function");
        }
        m.entry = std::string(module_) + "." + row.name;
        if (note_ == RecursionNote::FunctionName) m.recursion_where = std::string(" in ") + row.name;
        // "name(a, b)\n--\n\n": the interpreter reads the text signature
        // from the docstring's first line and shows what follows, if any, as
        // the documentation. Parameters taken by position only end with "/".
        m.doc = std::string(row.name) + "(";
        for (std::size_t p = 0; p < row.parameters.size(); ++p) {
            if (p > 0) m.doc += ", ";
            m.doc += row.parameters[p];
            // Defaults are indexed like the parameters, so a non-empty list needs an entry for
            // each one. Parameters a and b with defaults null and "1" give "(a, b=1)".
            if (!row.defaults.empty() && row.defaults[p] != nullptr) m.doc += std::string("=") + row.defaults[p];
            if (row.with_keywords != nullptr) m.parameters.push_back(intern(row.parameters[p]));
        }
        if (row.positional != nullptr || row.single != nullptr) m.doc += ", /";
        m.doc += ")\n--\n\n";
        if (row.doc != nullptr) m.doc += row.doc;
        if (row.with_keywords != nullptr) {
            m.method = {row.name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(row.with_keywords)),
                        METH_FASTCALL | METH_KEYWORDS, m.doc.c_str()};
        } else if (row.positional != nullptr) {
            m.method = {row.name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(row.positional)),
                        METH_FASTCALL, m.doc.c_str()};
        } else if (row.single != nullptr) {
            m.method = {row.name, row.single, METH_O, m.doc.c_str()};
        } else {
            m.method = {row.name, row.tuple, METH_VARARGS, m.doc.c_str()};
        }
    }
    auto methods = std::make_unique<std::vector<PyMethodDef>>();
    for (const Made& m : *made) methods->push_back(m.method);
    // The interpreter finds the end of a method table by its null name.
    methods->push_back({nullptr, nullptr, 0, nullptr});
    // Stored only after the last step that can throw, so a failed attempt leaves made_ null and a
    // later one starts afresh.
    made_ = made.release();
    methods_ = methods.release();
}

std::vector<Ref> FunctionTable::publish(PyObject* module, PyObject* self, PyObject* module_name) const {
    std::vector<Ref> published;
    // Uses the entry inside made_, not the copy in methods_; its address stays valid for the
    // function object that refers to it.
    for (Made& m : *made_) published.push_back(publish_function(module, m.method, self, module_name));
    return published;
}

}  // namespace boundary
