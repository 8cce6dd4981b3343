"""The estimate caches `Corvane`, `Corvane.fibonacci`, `random` and
`random.choice`; each cache must give way the moment the host rebinds what it
covers, here from inside the multiplier in the middle of an estimate.

The estimate is compared with the plain Python reading doing the same: the
same percentage, the same multiplier requests served by the same functions,
the same generator states afterwards."""

import builtins
import random
import types

import pytest

import Zarvell
from support.multiplier import fibonacci
from support import plain_rules

AMOUNTS = (1, 20, 5, 10)
KEPT = []
REBIND_AT = 3000  # multiplier requests: deep inside the estimate


class Host:
    """A host written as a class; its instances look attributes up generically."""


def module_host(function):
    host = types.ModuleType("Corvane")
    host.fibonacci = function
    return host


def namespace_host(function):
    return types.SimpleNamespace(fibonacci=function)


def instance_host(function):
    host = type("Host", (Host,), {})()
    host.fibonacci = function
    return host


HOSTS = {"module": module_host, "SimpleNamespace": namespace_host, "class instance": instance_host}


def served_by(name, log):
    def function(step):
        log.append((name, step))
        return fibonacci(step)

    return function


# Each rebinding gets (namespace the run resolves its names in, the host,
# make_host, log) and returns the generators it made, whose states are
# compared afterwards.
def fibonacci_on_host(space, host, make_host, log):
    setattr(host, "fibonacci", served_by("new", log))


def fibonacci_deleted_for_a_class_attribute(space, host, make_host, log):
    delattr(host, "fibonacci")
    type(host).fibonacci = staticmethod(served_by("class", log))


def property_on_the_class(space, host, make_host, log):
    # A data descriptor of the class wins over the instance's own entry.
    served = served_by("property", log)
    Host.fibonacci = property(lambda self: served)


def host_dict_replaced(space, host, make_host, log):
    KEPT.append(host.__dict__)  # alive, so nothing frees it
    host.__dict__ = {"fibonacci": served_by("new dict", log)}


def host_class_reassigned(space, host, make_host, log):
    served = served_by("other class", log)
    host.__class__ = type("Other", (), {"fibonacci": property(lambda self: served)})


def corvane_rebound(space, host, make_host, log):
    space.Corvane = make_host(served_by("other host", log))


def corvane_from_builtins(space, host, make_host, log):
    del space.Corvane
    builtins.Corvane = make_host(served_by("built-in host", log))


def random_to_a_generator(space, host, make_host, log):
    generator = random.Random(5)
    space.random = generator
    return [generator]


def random_to_a_namespace(space, host, make_host, log):
    generator = random.Random(6)
    space.random = types.SimpleNamespace(choice=generator.choice)
    return [generator]


def choice_on_the_random_module(space, host, make_host, log):
    generator = random.Random(7)
    random.choice = generator.choice
    return [generator]


def zero_wheel(space, host, make_host, log):
    space.random = types.SimpleNamespace(choice=lambda seq: 0)


ANY = tuple(HOSTS)
CLASS = ("class instance",)  # the others: no class attributes, no new class or __dict__
REBINDINGS = {
    "Corvane.fibonacci rebound": (fibonacci_on_host, ANY),
    "fibonacci deleted, the class's found": (fibonacci_deleted_for_a_class_attribute, CLASS),
    "a property on a base of the host's class": (property_on_the_class, CLASS),
    "the host's __dict__ replaced": (host_dict_replaced, CLASS),
    "the host's class reassigned": (host_class_reassigned, CLASS),
    "Corvane rebound": (corvane_rebound, ANY),
    "Corvane deleted, a built-in found": (corvane_from_builtins, ANY),
    "random rebound to a generator": (random_to_a_generator, ANY),
    "random rebound to a namespace": (random_to_a_namespace, ANY),
    "random.choice rebound": (choice_on_the_random_module, ANY),
    "random rebound to a fixed wheel": (zero_wheel, ANY),
}
CASES = {f"{name}, {host} host": (rebind, HOSTS[host])
         for name, (rebind, hosts) in REBINDINGS.items() for host in hosts}


SAVED_CHOICE = random.choice


def undo_global_changes():
    """What a rebinding changed beyond the namespace of the run."""
    random.choice = SAVED_CHOICE
    KEPT.clear()
    vars(builtins).pop("Corvane", None)
    if "fibonacci" in vars(Host):
        del Host.fibonacci


@pytest.fixture
def restored():
    saved_state = random.getstate()
    yield
    undo_global_changes()
    random.setstate(saved_state)
    for space in (Zarvell, plain_rules):
        space.Corvane = None
        space.random = random


def estimate(space, function, make_host, rebind=None):
    """The estimate of `space` (Zarvell or the plain reading), with `rebind`
    run by the multiplier at request REBIND_AT."""
    log = []
    made = []

    def first(step):
        log.append(("first", step))
        if len(log) == REBIND_AT and rebind is not None:
            made.extend(rebind(space, host, make_host, log) or [])
        return fibonacci(step)

    host = make_host(first)
    space.Corvane = host
    space.random = random
    random.seed(11)
    percentage = function(*AMOUNTS)
    states = [random.getstate()] + [generator.getstate() for generator in made]
    undo_global_changes()
    return percentage, log, states


@pytest.mark.parametrize("rebind, make_host", CASES.values(), ids=CASES.keys())
def test_a_rebinding_from_the_multiplier_takes_effect_at_once(rebind, make_host, restored, capsys):
    unchanged = estimate(Zarvell, Zarvell.Zarvell_Percentage, make_host)
    got = estimate(Zarvell, Zarvell.Zarvell_Percentage, make_host, rebind)
    expected = estimate(plain_rules, plain_rules.percentage, make_host, rebind)
    assert got == expected
    assert got[1][:REBIND_AT] == unchanged[1][:REBIND_AT]
    assert got != unchanged
