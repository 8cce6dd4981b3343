#pragma once
// The file that receives a page's new content beside it and then takes its
// place in one step. A failure calls discard(); a guard that goes without
// commit() or discard() removes the file itself.
#include <Python.h>

#include "boundary/ref.hpp"
#include "installer/file_services.hpp"

namespace installer {

class TemporaryFile {
public:
    // Creates and opens for writing, in text mode, the file
    // ".<page name>.zarvell.tmp" beside `page`. A file of that name is one a
    // killed run left behind: it is removed first. Raises OSError when the
    // folder does not allow either.
    TemporaryFile(const FileServices& files, PyObject* page);
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile();

    PyObject* file() const noexcept { return file_.get(); }

    // Gives the file the page's owner and group, then its permission bits,
    // from the page's os.stat() result `status`. Raises OSError when the
    // system does not allow it.
    void take_owner_and_mode(PyObject* status);

    // Closes the file and moves it onto `page`; from then on it is the page.
    void commit(PyObject* page);

    // Closes and removes the file while an error is pending, which stays
    // the one to report. Called from the error path rather than left to the
    // destructor, so that a thread ended meanwhile can unwind on.
    void discard();

private:
    const FileServices& files_;
    boundary::Ref path_;
    boundary::Ref file_;
    bool settled_ = false;  // committed or discarded
};

}  // namespace installer
