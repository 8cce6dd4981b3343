"""The strategy module on a small host of Fibonacci multipliers, one per test."""
import random
import types

import pytest

from support.multiplier import fibonacci


@pytest.fixture
def zarvell(monkeypatch):
    """The strategy module with Fibonacci multipliers and the standard generator.

    The first import goes through the reference host, which registers itself as
    `Corvane` and `Plotvane`: the module binds its host at import for the whole
    process, so a stand-in registered here would leak into every later test.
    Each test then gets its own small host in the module namespace.
    """
    from zarvell_lab.strategy import load_zarvell

    module = load_zarvell()
    host = types.ModuleType("Corvane")
    host.fibonacci = fibonacci
    monkeypatch.setattr(module, "Corvane", host)
    monkeypatch.setattr(module, "random", random)
    state = random.getstate()
    yield module
    random.setstate(state)
