import random

import pytest
from analysis_doubles import Host, Zarvell


@pytest.fixture
def host(monkeypatch):
    fake = Host()
    monkeypatch.setattr(Zarvell, "Corvane", fake)
    return fake


@pytest.fixture
def seeded(monkeypatch):
    """The module's `random` rebound to the standard module, freshly seeded."""
    monkeypatch.setattr(Zarvell, "random", random)
    state = random.getstate()
    random.seed(12345)
    yield random
    random.setstate(state)


@pytest.fixture(autouse=True)
def restore_namespace():
    """Tests rebind host and standard modules in the module namespace."""
    saved = {name: getattr(Zarvell, name) for name in ("Corvane", "random", "Zarvell_Simulator")}
    yield
    for name, value in saved.items():
        setattr(Zarvell, name, value)
