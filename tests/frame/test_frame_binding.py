import inspect
import pydoc
import sys
import types

import pytest

sys.modules.setdefault("Corvane", types.ModuleType("Corvane"))
sys.modules.setdefault("Plotvane", types.ModuleType("Plotvane"))
import Zarvell  # noqa: E402

SIM = "Zarvell_Simulator() takes exactly 4 positional arguments ({} given)"


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        ((1, 2), {"goal": 3}, SIM.format(3)),                            # missing max_loss, counted from 0
        ((1, 2, 3, 4, 5), {}, SIM.format(5)),
        ((), {}, SIM.format(0)),
        ((1, 2, 3, 4), {"goal": 3}, "Zarvell_Simulator() got multiple values for keyword argument 'goal'"),
        ((1, 2, 3), {"max_loss": 4, "stake": 1}, "Zarvell_Simulator() got an unexpected keyword argument 'stake'"),
        ((1, 2, 3), {"stake": 1}, SIM.format(3)),                        # the missing one is reported first
        ((1,), {"initial_balance": 2, "goal": 3, "max_loss": 4, "base_unit": 1},
         "Zarvell_Simulator() got multiple values for keyword argument 'base_unit'"),
    ],
)
def test_binding_errors(args, kwargs, message):
    with pytest.raises(TypeError) as caught:
        Zarvell.Zarvell_Simulator(*args, **kwargs)
    assert str(caught.value) == message


@pytest.mark.parametrize(
    "function, count",
    [("Zarvell_Strategy", 11), ("Zarvell_Percentage", 4), ("Zarvell_Optimal_Base_Unit", 6)],
)
def test_every_function_counts_its_own_parameters(function, count):
    with pytest.raises(TypeError) as caught:
        getattr(Zarvell, function)(*range(count + 1))
    assert str(caught.value) == f"{function}() takes exactly {count} positional arguments ({count + 1} given)"


def test_keywords_in_any_order_bind_like_positions(monkeypatch):
    seen = []

    class Host(types.ModuleType):
        def fibonacci(self, step):
            seen.append(step)
            raise LookupError("stop")

    monkeypatch.setattr(Zarvell, "Corvane", Host("Corvane"))
    with pytest.raises(LookupError):
        Zarvell.Zarvell_Simulator(max_loss=50, goal=10, initial_balance=100, base_unit=1)
    assert seen == [0]


def test_the_live_run_binds_all_eleven_keywords_in_any_order(monkeypatch):
    seen = []

    class Host(types.ModuleType):
        def max_bets(self, casino, table):
            seen.append((casino, table))
            raise LookupError("stop at the table maxima")

    monkeypatch.setattr(Zarvell, "Corvane", Host("Corvane"))
    names = ["casino", "table", "currency", "base_unit", "initial_balance", "goal", "max_loss",
             "number", "to_addr", "version", "liveStats"]
    values = ["casino", "table", "EUR", 1, 100, 10, 50, object(), "a@b.example", "v1", False]
    with pytest.raises(LookupError):
        Zarvell.Zarvell_Strategy(*values)
    with pytest.raises(LookupError):
        Zarvell.Zarvell_Strategy(**dict(reversed(list(zip(names, values)))))
    assert seen == [("casino", "table")] * 2


PARAMETERS = {
    "Zarvell_Strategy": ("casino", "table", "currency", "base_unit", "initial_balance", "goal", "max_loss",
                         "number", "to_addr", "version", "liveStats"),
    "Zarvell_Simulator": ("base_unit", "initial_balance", "goal", "max_loss"),
    "Zarvell_Percentage": ("base_unit", "initial_balance", "goal", "max_loss"),
    "Zarvell_Optimal_Base_Unit": ("casino", "table", "currency", "initial_balance", "goal", "max_loss"),
}


@pytest.mark.parametrize("function, parameters", PARAMETERS.items())
def test_help_and_inspect_show_the_parameters_the_binding_takes(function, parameters):
    f = getattr(Zarvell, function)
    signature = inspect.signature(f)
    assert tuple(signature.parameters) == parameters
    assert {(p.kind, p.default) for p in signature.parameters.values()} == {
        (inspect.Parameter.POSITIONAL_OR_KEYWORD, inspect.Parameter.empty)}
    assert f.__doc__ is None
    assert pydoc.render_doc(f, renderer=pydoc.plaintext).splitlines()[-1].strip() == f"{function}{signature}"
    # The binding takes the shown names: with every parameter bound, only the stray keyword is refused.
    with pytest.raises(TypeError, match="unexpected keyword argument 'not_a_parameter'"):
        f(*range(len(parameters) - 1), **{parameters[-1]: 0, "not_a_parameter": 0})
