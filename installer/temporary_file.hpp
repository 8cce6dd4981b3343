#pragma once
// The file that receives a page's new content beside it and then takes its
// place in one step. Until commit() the guard removes it when it goes.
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

private:
    const FileServices& files_;
    boundary::Ref path_;
    boundary::Ref file_;
    bool committed_ = false;
};

}  // namespace installer
