#pragma once
// A function's parameters, written once: the one list gives the names the
// binding takes and the text signature shows (functions.hpp), and the
// struct its body receives.
#include <Python.h>

#include <array>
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

// The same for a function of the classic calling convention, whose
// arguments the interpreter's PyArg_ParseTuple converts, by position only
// (its messages and conversions, as every such function of the interpreter
// has them). `LIST` applies its argument to (name, unit, type, shown) for
// each parameter in order: `unit` the one-letter format unit, `type` the
// field it fills, `shown` nullptr for a required parameter or the text of
// the default of an optional one (the field's zero value); the optional
// ones come last. `parse(args)` fills the fields or returns false with the
// interpreter's error set.
//
//     #define SUM_PARAMETERS(P) P(runs, 'i', int, nullptr) P(check, 'O', PyObject*, "None")
//     struct SumArguments { BOUNDARY_TUPLE_PARAMETERS(SUM_PARAMETERS) };
#define BOUNDARY_TUPLE_PARAMETERS(LIST)                                                          \
    LIST(BOUNDARY_TUPLE_FIELD_)                                                                  \
    static constexpr const char* parameter_names[] = {LIST(BOUNDARY_TUPLE_NAME_)};               \
    static constexpr const char* parameter_defaults[] = {LIST(BOUNDARY_TUPLE_DEFAULT_)};         \
    static constexpr char parameter_units[] = {LIST(BOUNDARY_TUPLE_UNIT_)};                      \
    static constexpr auto parameter_format = ::boundary::tuple_format(parameter_units, parameter_defaults); \
    bool parse(PyObject* args) {                                                                 \
        return PyArg_ParseTuple(args, parameter_format.data() LIST(BOUNDARY_TUPLE_ADDRESS_)) != 0; \
    }
#define BOUNDARY_TUPLE_FIELD_(name, unit, type, shown) type name{};
#define BOUNDARY_TUPLE_NAME_(name, unit, type, shown) #name,
#define BOUNDARY_TUPLE_DEFAULT_(name, unit, type, shown) shown,
#define BOUNDARY_TUPLE_UNIT_(name, unit, type, shown) unit,
#define BOUNDARY_TUPLE_ADDRESS_(name, unit, type, shown) , &name

namespace boundary {

// The PyArg_ParseTuple format of the units, "|" before the first optional
// parameter; no function name, so the messages say "function".
template <std::size_t N>
constexpr std::array<char, N + 2> tuple_format(const char (&units)[N], const char* const (&defaults)[N]) {
    std::array<char, N + 2> text{};
    std::size_t at = 0;
    bool optional = false;
    for (std::size_t i = 0; i < N; ++i) {
        if (defaults[i] != nullptr && !optional) {
            text[at++] = '|';
            optional = true;
        }
        text[at++] = units[i];
    }
    return text;
}

}  // namespace boundary
