"""The strategy module imports its host modules by name when it is imported:
stand-ins must exist first. Tests then rebind their own doubles in the
module namespace, and put back what they found."""
import contextlib
import sys
import types

sys.modules.setdefault("Corvane", types.ModuleType("Corvane"))
sys.modules.setdefault("Plotvane", types.ModuleType("Plotvane"))

import Zarvell  # noqa: E402


@contextlib.contextmanager
def namespace_kept(*names):
    """The given names of the module namespace are as they were afterwards."""
    saved = {name: getattr(Zarvell, name) for name in names}
    try:
        yield
    finally:
        for name, value in saved.items():
            setattr(Zarvell, name, value)
