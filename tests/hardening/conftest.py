import pytest

from hardening_doubles import REBOUND, Zarvell  # puts the host stand-ins in place first


@pytest.fixture(autouse=True)
def restore_namespace():
    """Tests rebind the host, the standard modules and the simulator."""
    saved = {name: getattr(Zarvell, name) for name in REBOUND}
    yield
    for name, value in saved.items():
        setattr(Zarvell, name, value)
