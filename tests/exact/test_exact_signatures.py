import inspect

import pytest

from zarvell_lab import _exact
from zarvell_lab.host.corvane import fibonacci

AMOUNTS = dict(base_unit=1, initial_balance=100, goal=10, max_loss=50)
LIMITS = dict(max_step=1000, max_states=100000, check=None)
CALLS = {
    "analyse": dict(AMOUNTS, multiplier=fibonacci, **LIMITS),
    "analyse_live": dict(AMOUNTS, multiplier=fibonacci, table="French Roulette Taable", max_color=None,
                         max_dozen=None, protocol="reference", max_step=1000, max_states=100000,
                         half_back_on_zero=None, check=None),
    "eligible": AMOUNTS,
}


@pytest.mark.parametrize("function, arguments", CALLS.items())
def test_the_shown_signature_is_the_one_the_binding_takes(function, arguments):
    f = getattr(_exact, function)
    signature = inspect.signature(f)
    assert tuple(signature.parameters) == tuple(arguments)
    assert f.__doc__  # the documentation after the signature line
    assert f(**arguments) == f(*arguments.values())


def test_round2_takes_its_argument_by_position_only():
    assert list(inspect.signature(_exact.round2).parameters.values())[0].kind is inspect.Parameter.POSITIONAL_ONLY
    with pytest.raises(TypeError):
        _exact.round2(x=1.005)


def test_lookup_or_call_takes_its_five_arguments_by_position_only():
    parameters = list(inspect.signature(_exact.lookup_or_call).parameters.values())
    assert [p.name for p in parameters] == ["values", "fallback", "name", "doc", "module"]
    assert {p.kind for p in parameters} == {inspect.Parameter.POSITIONAL_ONLY}
    with pytest.raises(TypeError, match=r"^lookup_or_call\(\) takes 5 positional arguments \(2 given\)$"):
        _exact.lookup_or_call((), len)
    made = _exact.lookup_or_call((5, 8), len, "f", "doc", "here")
    assert (made(1), made("abc"), made.__name__, made.__doc__, made.__module__) == (8, 3, "f", "doc", "here")


ALTERNATIVES = {
    "run": ("kind", "start", "floor", "target", "refunds_zero", "stakes", "max_red", "max_dozen", "stake",
            "long_spins", "max_states", "check"),
    "live_longer": ("base_unit", "initial_balance", "goal", "max_loss", "multiplier", "table", "half_back_on_zero",
                    "max_color", "max_dozen", "protocol", "spins", "max_step", "max_states", "check"),
    "sum_of_runs": ("outcomes", "runs", "max_states", "check"),
    "bankroll": ("outcomes", "money", "target", "max_states", "check"),
}


@pytest.mark.parametrize("function, parameters", ALTERNATIVES.items())
def test_the_other_ways_show_the_parameters_they_take_by_position(function, parameters):
    from zarvell_lab import _alternatives

    f = getattr(_alternatives, function)
    signature = inspect.signature(f)
    assert tuple(signature.parameters) == parameters
    assert [p.default for p in signature.parameters.values()] == [inspect.Parameter.empty] * (len(parameters) - 1) + [None]
    with pytest.raises(TypeError, match=rf"^function takes at least {len(parameters) - 1} arguments \(0 given\)$"):
        f()
    with pytest.raises(TypeError, match=rf"^function takes at most {len(parameters)} arguments"):
        f(*range(len(parameters) + 1))
    with pytest.raises(TypeError, match=rf"^{function}\(\) takes no keyword arguments$"):
        f(check=None)
