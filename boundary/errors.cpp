#include "boundary/errors.hpp"

#include <exception>
#include <new>
#include <stdexcept>

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

namespace boundary {

void fail(std::source_location where) {
    if (!PyErr_Occurred()) {
        PyErr_SetString(PyExc_SystemError, "error return without exception set");
    }
    throw ErrorSet{where};
}

void fail_with(PyObject* type, const char* message, std::source_location where) {
    PyErr_SetString(type, message);
    throw ErrorSet{where};
}

void add_traceback(const char* function, const std::source_location& where) {
    const char* file = where.file_name();
    // The base name only, whichever separator the compiler's paths use.
    for (const char* c = file; *c != '\0'; ++c) {
        if (*c == '/' || *c == '\\') file = c + 1;
    }
    _PyTraceback_Add(function, file, static_cast<int>(where.line()));
}

namespace {

// The standard mapping of a C++ exception to the interpreter's error.
void set_standard_error(const std::exception& error) {
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) {
        PyErr_NoMemory();
    } else if (dynamic_cast<const std::invalid_argument*>(&error) != nullptr ||
               dynamic_cast<const std::domain_error*>(&error) != nullptr) {
        PyErr_SetString(PyExc_ValueError, error.what());
    } else if (dynamic_cast<const std::overflow_error*>(&error) != nullptr) {
        PyErr_SetString(PyExc_OverflowError, error.what());
    } else {
        PyErr_SetString(PyExc_SystemError, error.what());
    }
}

}  // namespace

void translate_current_exception(Translator own) {
    try {
        throw;
#if defined(__GLIBCXX__)
    } catch (const abi::__forced_unwind&) {
        // The thread is being ended (a daemon thread at interpreter exit):
        // it has no thread state any more, and the unwind must go on.
        throw;
#endif
    } catch (const ErrorSet&) {
        // The interpreter error is already set.
    } catch (const std::exception& error) {
        if (own == nullptr || !own(error)) set_standard_error(error);
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "unexpected C++ exception");
    }
}

}  // namespace boundary
