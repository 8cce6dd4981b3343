#pragma once
// A function's parameters, written once: the one list gives the names the
// binding takes and the text signature shows (functions.hpp), and the
// struct its body receives.
#include <Python.h>

#include <cstddef>
#include <span>

// The fields of a struct of a function's arguments, one per parameter of
// `LIST`, an X-macro that applies its argument to each name in parameter
// order (as BOUNDARY_INTERNED_NAMES takes it). Each field is a borrowed
// reference, valid for the call, named by its parameter; `parameter_names`
// is the list a FunctionRow takes:
//
//     #define RUN_PARAMETERS(NAME) NAME(base_unit) NAME(goal)
//     struct RunArguments { BOUNDARY_PARAMETERS(RUN_PARAMETERS) };
#define BOUNDARY_PARAMETERS(LIST)                                                       \
    LIST(BOUNDARY_PARAMETER_FIELD_)                                                     \
    static constexpr const char* parameter_names[] = {LIST(BOUNDARY_PARAMETER_TEXT_)}; \
    void take(std::span<PyObject* const> bound) noexcept {                             \
        std::size_t next = 0;                                                           \
        LIST(BOUNDARY_PARAMETER_TAKE_)                                                  \
    }
#define BOUNDARY_PARAMETER_FIELD_(name) PyObject* name = nullptr;
#define BOUNDARY_PARAMETER_TEXT_(name) #name,
#define BOUNDARY_PARAMETER_TAKE_(name) name = bound[next++];
