import random
import sys
import types

import pytest

# The strategy module imports its host modules by name; stand-ins must exist first.
sys.modules.setdefault("Corvane", types.ModuleType("Corvane"))
sys.modules.setdefault("Plotvane", types.ModuleType("Plotvane"))

import Zarvell  # noqa: E402


@pytest.fixture(autouse=True)
def isolated():
    """Each test leaves the namespace, the generator and its instance dict as
    it found them."""
    saved_names = {name: getattr(Zarvell, name) for name in ("Corvane", "random", "Zarvell_Simulator")}
    saved_state = random.getstate()
    saved_instance = dict(vars(random._inst))
    yield
    for name, value in saved_names.items():
        setattr(Zarvell, name, value)
    random.setstate(saved_state)
    vars(random._inst).clear()
    vars(random._inst).update(saved_instance)
