import pytest

from hardening_doubles import REBOUND
from support.host_stubs import namespace_kept


@pytest.fixture(autouse=True)
def restore_namespace():
    """Tests rebind the host, the standard modules and the simulator."""
    with namespace_kept(*REBOUND):
        yield
