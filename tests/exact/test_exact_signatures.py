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
