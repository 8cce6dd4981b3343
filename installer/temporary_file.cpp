#include "installer/temporary_file.hpp"

#include "boundary/calls.hpp"
#include "boundary/errors.hpp"
#include "installer/state.hpp"

namespace installer {
namespace {

using boundary::check;
using boundary::ErrorSet;
using boundary::Ref;

// Recognisable, so that the next run can tell a leftover of ours; fixed, so
// that it finds it without listing the folder.
constexpr const char* marker = ".zarvell.tmp";

Ref temporary_name(PyObject* page_name) {
    return PyBytes_Check(page_name)
               ? check(PyBytes_FromFormat(".%s%s", PyBytes_AS_STRING(page_name), marker))
               : check(PyUnicode_FromFormat(".%S%s", page_name, marker));
}

}  // namespace

TemporaryFile::TemporaryFile(const FileServices& files, PyObject* page) : files_(files) {
    const Names& n = names();
    Ref folder = boundary::call_method(files.os_path.get(), n.dirname, {page});
    Ref page_name = boundary::call_method(files.os_path.get(), n.basename, {page});
    Ref leaf = temporary_name(page_name.get());
    path_ = boundary::call_method(files.os_path.get(), n.join, {folder.get(), leaf.get()});
    try {
        file_ = boundary::call(files.open.get(), {path_.get(), n.create_mode});
    } catch (const ErrorSet&) {
        if (!PyErr_ExceptionMatches(PyExc_FileExistsError)) throw;
        PyErr_Clear();
        // Creation refuses an existing name, so a link planted under it is
        // removed, never followed.
        boundary::call_method(files.os.get(), n.remove, {path_.get()});
        file_ = boundary::call(files.open.get(), {path_.get(), n.create_mode});
    }
}

TemporaryFile::~TemporaryFile() {
    if (settled_) return;
    // Without a thread state (a thread ended by a forced unwind) or once the
    // interpreter is ending, nothing may be asked of it, not even to release
    // a reference: the file stays, and the next run removes it.
    if (_PyThreadState_UncheckedGet() == nullptr || _Py_IsFinalizing()) {
        static_cast<void>(file_.release());
        static_cast<void>(path_.release());
        return;
    }
    discard();
}

void TemporaryFile::discard() {
    settled_ = true;
    const Names& n = names();
    // Closed before removal, which some systems refuse for an open file;
    // neither failure is worth reporting over the pending error.
    boundary::keeping_pending_error([&] { boundary::call_method(file_.get(), n.close, {}); });
    boundary::keeping_pending_error([&] { boundary::call_method(files_.os.get(), n.remove, {path_.get()}); });
}

void TemporaryFile::take_owner_and_mode(PyObject* status) {
    const Names& n = names();
    // Systems without owners in this sense have no os.chown.
    Ref chown = Ref::steal(PyObject_GetAttr(files_.os.get(), n.chown));
    if (!chown) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) boundary::fail();
        PyErr_Clear();
    } else {
        Ref uid = boundary::attribute(status, n.st_uid);
        Ref gid = boundary::attribute(status, n.st_gid);
        // Before the mode: a change of owner may clear set-id bits.
        boundary::call(chown.get(), {path_.get(), uid.get(), gid.get()});
    }
    Ref mode = boundary::attribute(status, n.st_mode);
    Ref bits = check(PyNumber_And(mode.get(), n.permission_bits));
    boundary::call_method(files_.os.get(), n.chmod, {path_.get(), bits.get()});
}

void TemporaryFile::commit(PyObject* page) {
    const Names& n = names();
    boundary::call_method(file_.get(), n.close, {});
    boundary::call_method(files_.os.get(), n.replace, {path_.get(), page});
    settled_ = true;
}

}  // namespace installer
