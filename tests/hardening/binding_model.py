"""The binding rules of the exported functions, in plain Python: every
parameter required, by position or by keyword, with the interpreter's
messages. Keyword names are taken exactly as a vectorcall passes them, so
they may repeat or not be strings."""
from hypothesis import strategies as st

STRATEGY = ("casino", "table", "currency", "base_unit", "initial_balance", "goal", "max_loss",
            "number", "to_addr", "version", "liveStats")
AMOUNTS = ("base_unit", "initial_balance", "goal", "max_loss")
SEARCH = ("casino", "table", "currency", "initial_balance", "goal", "max_loss")
INSERTION = ("file_path", "code_to_add", "target_line")


class Name(str):
    """A keyword that is a string of a subclass."""


UNKNOWN = ("colour", "Goal", "base_units", "", "liveStats ")
NOT_STRINGS = (1, b"goal", None, ("goal",))


def count_message(function, params, given):
    return f"{function}() takes exactly {len(params)} positional arguments ({given} given)"


def bind(function, params, nargs, names):
    """The bound {parameter: index of the argument} or the TypeError message.
    Argument indexes count positional arguments first, then keywords."""
    n = len(params)
    if nargs > n:
        return count_message(function, params, nargs)
    bound = {params[i]: i for i in range(nargs)}
    used = 0
    for i in range(nargs, n):
        match = next((k for k, name in enumerate(names)
                      if isinstance(name, str) and name == params[i]), None)
        if match is None:
            return count_message(function, params, i)
        bound[params[i]] = nargs + match
        used += 1
    if used < len(names):
        for k, name in enumerate(names):
            if not isinstance(name, str):
                return f"{function}() keywords must be strings"
            if name not in params:
                return f"{function}() got an unexpected keyword argument '{str.__str__(name)}'"
            first = next(j for j, other in enumerate(names)
                         if isinstance(other, str) and other == name)
            if params.index(name) < nargs or first != k:
                return f"{function}() got multiple values for keyword argument '{str.__str__(name)}'"
        return count_message(function, params, nargs)
    return bound


@st.composite
def calls(draw, params):
    """(number of positional arguments, keyword names): mostly complete
    bindings in any order, and every kind of mistake."""
    n = len(params)
    if draw(st.booleans()):
        nargs = draw(st.integers(0, n))
        rest = draw(st.permutations(params[nargs:]))
        names = [Name(p) if draw(st.integers(0, 9)) == 0 else p for p in rest]
        if draw(st.integers(0, 3)) == 0:  # one mistake added somewhere
            extra = draw(st.sampled_from(params + UNKNOWN + NOT_STRINGS))
            names.insert(draw(st.integers(0, len(names))), extra)
        if draw(st.integers(0, 5)) == 0 and names:
            del names[draw(st.integers(0, len(names) - 1))]
        return nargs, names
    nargs = draw(st.integers(0, n + 2))
    names = draw(st.lists(st.sampled_from(params + UNKNOWN + NOT_STRINGS), max_size=n + 3))
    return nargs, names
