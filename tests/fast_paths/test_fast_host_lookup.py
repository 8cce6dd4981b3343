"""A multiplier request fetches `Corvane.fibonacci` as Python would at that
moment, however the host rebinds it in the middle of a run."""

import types

import pytest

import Zarvell
from support.multiplier import fibonacci


def rebind_attribute(host, replacement):
    host.fibonacci = replacement


def rebind_host(host, replacement):
    Zarvell.Corvane = types.SimpleNamespace(fibonacci=replacement)


def rebind_to_new_module(host, replacement):
    other = types.ModuleType("Corvane")
    other.fibonacci = replacement
    Zarvell.Corvane = other


def module_getattr(host, replacement):
    del host.fibonacci
    host.__getattr__ = lambda name: replacement


def change_other_entry(host, replacement):
    # Unrelated namespace changes leave the same function in place.
    host.unrelated = replacement


REBINDINGS = {
    "attribute of the host module": (rebind_attribute, "new"),
    "Zarvell.Corvane to another object": (rebind_host, "new"),
    "Zarvell.Corvane to another module": (rebind_to_new_module, "new"),
    "module __getattr__ after deletion": (module_getattr, "new"),
    "another entry of the host module": (change_other_entry, "old"),
}


@pytest.mark.parametrize("rebind, later", REBINDINGS.values(), ids=REBINDINGS.keys())
def test_each_request_sees_the_current_binding(rebind, later):
    served = []
    host = types.ModuleType("Corvane")

    def new(step):
        served.append("new")
        return fibonacci(step)

    def old(step):
        served.append("old")
        if len(served) == 5:
            rebind(host, new)
        return fibonacci(step)

    host.fibonacci = old
    Zarvell.Corvane = host
    for _ in range(20):
        Zarvell.Zarvell_Simulator(1, 100, 10, 50)
    assert served[:5] == ["old"] * 5
    assert len(served) > 5 and set(served[5:]) == {later}
