import random

import pytest
from support.host_stubs import Zarvell, namespace_kept
from support.recording_host import RecordingHost


@pytest.fixture
def host(monkeypatch):
    fake = RecordingHost()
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
    with namespace_kept("Corvane", "random", "Zarvell_Simulator"):
        yield
