"""The strategy module imports its host modules by name when it is imported:
stand-ins must exist first. Tests then rebind their own doubles in the
module namespace, and put back what they found."""
import sys
import types

from support.namespace import names_kept

sys.modules.setdefault("Corvane", types.ModuleType("Corvane"))
sys.modules.setdefault("Plotvane", types.ModuleType("Plotvane"))

import Zarvell  # noqa: E402


def namespace_kept(*names):
    """The given names of the module namespace are as they were afterwards."""
    return names_kept(Zarvell, *names)
