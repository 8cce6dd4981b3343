#include "boundary/errors.hpp"

#include <exception>
#include <new>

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

void translate_current_exception() {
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
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& error) {
        PyErr_SetString(PyExc_SystemError, error.what());
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "unexpected C++ exception");
    }
}

}  // namespace boundary
