"""Host doubles shared by the analysis tests."""
import sys
import types

# The strategy module imports its host modules by name; stand-ins must exist first.
sys.modules.setdefault("Corvane", types.ModuleType("Corvane"))
sys.modules.setdefault("Plotvane", types.ModuleType("Plotvane"))

import Zarvell  # noqa: E402


def fibonacci_numbers(count=400):
    numbers = [1, 1]
    while len(numbers) < count:
        numbers.append(numbers[-1] + numbers[-2])
    return numbers


class Host(types.ModuleType):
    """A host whose multipliers come from a list and whose calls are logged."""

    def __init__(self, multipliers=None, base_units=()):
        super().__init__("Corvane")
        self.multipliers = multipliers if multipliers is not None else fibonacci_numbers()
        self.base_units = list(base_units)
        self.calls = []

    def fibonacci(self, step):
        self.calls.append(("fibonacci", step))
        return self.multipliers[step]

    def get_base_units(self, casino, table, currency):
        self.calls.append(("get_base_units", casino, table, currency))
        return self.base_units
