/*
 * Turns a table of rows into interpreter functions in two steps: prepare() builds the strings,
 * interned names and method definitions, and publish() makes function objects that point into
 * them. prepare() must have succeeded before publish() or call() runs, since both read made_
 * without a check.
 */
#include "boundary/functions.hpp"

#include <memory>

#include "boundary/module_setup.hpp"
#include "boundary/names.hpp"

namespace boundary {

void FunctionTable::prepare() {
    if (made_ != nullptr) return;
    // Sized up front and not resized later: m.method points into m.doc, and moving a short string
    // would move its characters.
    auto made = std::make_unique<std::vector<Made>>(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const FunctionRow& row = rows_[i];
        Made& m = (*made)[i];
        if (row.parameters.size() > max_parameters) {
            fail_with(PyExc_SystemError, "too many parameters for an exported function");
        }
        m.entry = std::string(module_) + "." + row.name;
        if (note_ == RecursionNote::FunctionName) m.recursion_where = std::string(" in ") + row.name;
        // "name(a, b)\n--\n\n": the interpreter reads the text signature
        // from the docstring's first line and shows what follows, if any, as
        // the documentation.
        m.doc = std::string(row.name) + "(";
        for (std::size_t p = 0; p < row.parameters.size(); ++p) {
            if (p > 0) m.doc += ", ";
            m.doc += row.parameters[p];
            m.parameters.push_back(intern(row.parameters[p]));
        }
        m.doc += ")\n--\n\n";
        if (row.doc != nullptr) m.doc += row.doc;
        m.method = {row.name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(row.implementation)),
                    METH_FASTCALL | METH_KEYWORDS, m.doc.c_str()};
    }
    // Stored only once complete. If a row fails, the unique_ptr frees the partial table and the
    // next prepare() starts over.
    made_ = made.release();
}

std::vector<Ref> FunctionTable::publish(PyObject* module, PyObject* self, PyObject* module_name) const {
    std::vector<Ref> published;
    for (Made& m : *made_) published.push_back(publish_function(module, m.method, self, module_name));
    return published;
}

}  // namespace boundary
