"""The fast paths of the module (the spin draw, the cached host look-up)
against the plain path they stand for: same results, same generator state."""
import random

import pytest

from support.host_stubs import namespace_kept


@pytest.fixture(autouse=True)
def isolated():
    """Each test leaves the namespace, the generator and its instance dict as
    it found them."""
    saved_state = random.getstate()
    saved_instance = dict(vars(random._inst))
    with namespace_kept("Corvane", "random", "Zarvell_Simulator"):
        yield
    random.setstate(saved_state)
    vars(random._inst).clear()
    vars(random._inst).update(saved_instance)
