import random
import sys
import types

import pytest


def fibonacci(step):
    a, b = 1, 1
    for _ in range(step):
        a, b = b, a + b
    return a


# The strategy module imports its host modules by name, before anything else.
_host = types.ModuleType("Corvane")
_host.fibonacci = fibonacci
sys.modules.setdefault("Corvane", _host)
sys.modules.setdefault("Plotvane", types.ModuleType("Plotvane"))


@pytest.fixture
def zarvell(monkeypatch):
    """The strategy module on a host with the Fibonacci multipliers and the standard generator."""
    import Zarvell

    host = types.ModuleType("Corvane")
    host.fibonacci = fibonacci
    monkeypatch.setattr(Zarvell, "Corvane", host)
    monkeypatch.setattr(Zarvell, "random", random)
    state = random.getstate()
    yield Zarvell
    random.setstate(state)
