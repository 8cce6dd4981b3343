"""The fast spin draw against the draw as Python evaluates it.

The reference binds `Zarvell.random` to a plain object whose `choice` is a
Python function evaluating `<random>.choice(seq)` at each draw, where
<random> is what the run would otherwise see as `Zarvell.random`. The module
cannot take that function for the standard `choice`, so every reference draw
goes through Python. A run is observed by its labels, the steps of its
multiplier requests, the generators' states afterwards and the number of
frames of random.Random.choice entered (while the observer is active).
"""

import _random
import functools
import random
import types
from collections import namedtuple
from decimal import Decimal
from fractions import Fraction

import pytest

import Zarvell
from draw_observer import ChoiceFrames, make_host

Observation = namedtuple("Observation", "labels steps state own_state choice_frames")


def observe(amounts, runs, *, seed, prepare=None, install=None, at_request=None, reference=False):
    """Runs the simulator `runs` times. `prepare` runs first; `install` runs
    before the first run, or after multiplier request number `at_request`.
    Both take (monkeypatch, bind_random) and may return a generator of their
    own whose state is observed too. The observer counts from `install` on."""
    frames = ChoiceFrames()
    seen = {"random": random, "generator": None}

    def bind_random(obj):
        seen["random"] = obj
        if not reference:
            Zarvell.random = obj

    if reference:
        Zarvell.random = types.SimpleNamespace(choice=lambda seq: seen["random"].choice(seq))
    else:
        Zarvell.random = random

    with pytest.MonkeyPatch.context() as mp:
        def run(step):
            generator = step(mp, bind_random) if step is not None else None
            if generator is not None:
                seen["generator"] = generator

        def start():
            run(install)
            frames.active = True

        run(prepare)
        if at_request is None:
            start()
            host = make_host()
        else:
            host = make_host(lambda count: count == at_request and start())
        Zarvell.Corvane = host
        random.seed(seed)
        with frames:
            labels = [Zarvell.Zarvell_Simulator(*amounts) for _ in range(runs)]
        own = seen["generator"]
        return Observation(labels, host.steps, random.getstate(),
                           own.getstate() if own is not None else None, frames.count)


def assert_same_runs(got, expected):
    assert got.labels == expected.labels
    assert got.steps == expected.steps
    assert got.state == expected.state
    assert got.own_state == expected.own_state


AMOUNTS = {
    "ints": (1, 100, 10, 50),
    "floats": (0.5, 100.0, 20.0, 60.0),
    "ties and odd cents": (0.125, 50.375, 5.555, 20.005),
    "mixed": (2, 100.5, 30, 80),
    "float base unit, int amounts": (0.5, 250, 40, 120),
    "int base unit, float balance": (1, 100.0, 10, 50),
    "mixed ties and odd cents": (0.125, 50, 5.555, 20),
    "decimals": (Decimal("0.5"), Decimal("100"), Decimal("20"), Decimal("60")),
    "fractions": (Fraction(1, 3), 100, 10, 50),
    "long runs": (1, 500, 100, 300),
}


@pytest.mark.parametrize("amounts", AMOUNTS.values(), ids=AMOUNTS.keys())
def test_fast_draws_give_what_choice_gives(amounts):
    for seed in range(20):
        fast = observe(amounts, 25, seed=seed)
        plain = observe(amounts, 25, seed=seed, reference=True)
        assert_same_runs(fast, plain)
        assert fast.choice_frames == 0
        assert plain.choice_frames > 0


@pytest.mark.parametrize("amounts", [AMOUNTS["ints"], AMOUNTS["floats"], AMOUNTS["float base unit, int amounts"]],
                         ids=["ints", "floats", "mixed"])
@pytest.mark.parametrize("seed", [3, 2024])
def test_fast_estimate_gives_what_choice_gives(amounts, seed, capsys):
    results = []
    for reference in (False, True):
        host = make_host()
        Zarvell.Corvane = host
        Zarvell.random = types.SimpleNamespace(choice=lambda seq: random.choice(seq)) if reference else random
        random.seed(seed)
        percentage = Zarvell.Zarvell_Percentage(*amounts)
        results.append((percentage, host.steps, random.getstate()))
    assert results[0] == results[1]
    assert capsys.readouterr().out.count("Please wait") == 2


def _randbelow_wrapper(self, n):
    return random.Random._randbelow_with_getrandbits(self, n)


def _getrandbits_wrapper(self, k):
    return _random.Random.getrandbits(self, k)


class PlainSubclass(random.Random):
    pass


def rebound_random(mp, bind_random):
    bind_random(types.SimpleNamespace(choice=functools.partial(random.Random.choice, random._inst)))


def replaced_choice(mp, bind_random):
    mp.setattr(random, "choice", functools.partial(random.Random.choice, random._inst))


def subclass(mp, bind_random):
    generator = PlainSubclass(99)
    bind_random(types.SimpleNamespace(choice=generator.choice))
    return generator


def class_reassigned(mp, bind_random):
    mp.setattr(random._inst, "__class__", PlainSubclass)


def randbelow_on_class(mp, bind_random):
    mp.setattr(random.Random, "_randbelow", _randbelow_wrapper)


def getrandbits_on_class(mp, bind_random):
    mp.setattr(random.Random, "getrandbits", _getrandbits_wrapper)


def getattribute_on_class(mp, bind_random):
    mp.setattr(random.Random, "__getattribute__", lambda self, name: object.__getattribute__(self, name))


def randbelow_on_instance(mp, bind_random):
    mp.setitem(vars(random._inst), "_randbelow", functools.partial(_randbelow_wrapper, random._inst))


def getrandbits_on_instance(mp, bind_random):
    # The instance's own bound method: the same bits, but set on the instance.
    mp.setitem(vars(random._inst), "getrandbits", random._inst.getrandbits)


def fresh_generator(mp, bind_random):
    generator = random.Random(99)
    bind_random(types.SimpleNamespace(choice=generator.choice))
    return generator


def fresh_instance_then_getrandbits():
    """A generator bound first, whose attributes may still live in its inline
    values, then given an instance-level getrandbits."""
    made = {}

    def prepare(mp, bind_random):
        made["generator"] = generator = random.Random(99)
        bind_random(types.SimpleNamespace(choice=generator.choice))
        return generator

    def install(mp, bind_random):
        generator = made["generator"]
        generator.getrandbits = generator.getrandbits

    return prepare, install


def choice_code_replaced(mp, bind_random):
    mp.setattr(random.Random.choice, "__code__", random.Random.choice.__code__.replace())


def randbelow_code_replaced(mp, bind_random):
    function = random.Random._randbelow_with_getrandbits
    mp.setattr(function, "__code__", function.__code__.replace())


def len_rebound_for_random(mp, bind_random):
    mp.setattr(random, "len", len, raising=False)


# Each binding, with what must run before the run (None for nothing).
FALLBACKS = {
    "Zarvell.random rebound": (None, rebound_random),
    "random.choice replaced": (None, replaced_choice),
    "subclass of random.Random": (None, subclass),
    "instance's class reassigned": (None, class_reassigned),
    "_randbelow on the class": (None, randbelow_on_class),
    "getrandbits on the class": (None, getrandbits_on_class),
    "__getattribute__ on the class": (None, getattribute_on_class),
    "_randbelow on the instance": (None, randbelow_on_instance),
    "getrandbits on the instance": (None, getrandbits_on_instance),
    "getrandbits on a fresh instance": fresh_instance_then_getrandbits(),
    "choice's code replaced": (None, choice_code_replaced),
    "_randbelow's code replaced": (None, randbelow_code_replaced),
    "len rebound for random": (None, len_rebound_for_random),
}


def rebound_to_standard_choice(mp, bind_random):
    bind_random(types.SimpleNamespace(choice=random.choice))


def choice_replaced_on_class(mp, bind_random):
    # random.choice stays bound to the original function.
    mp.setattr(random.Random, "choice", lambda self, seq: 0)


def randbelow_reassigned_unchanged(mp, bind_random):
    mp.setattr(random.Random, "_randbelow", random.Random._randbelow_with_getrandbits)


def unrelated_instance_attribute(mp, bind_random):
    mp.setitem(vars(random._inst), "gauss_next", 0.5)


# Bindings after which `random.choice` still is the standard choice of a
# plain generator: the fast draw goes on (after checking again).
STAYS_FAST = {
    "Zarvell.random rebound to the standard choice": (None, rebound_to_standard_choice),
    "another plain generator": (None, fresh_generator),
    "choice replaced on the class": (None, choice_replaced_on_class),
    "_randbelow reassigned to itself": (None, randbelow_reassigned_unchanged),
    "unrelated instance attribute": (None, unrelated_instance_attribute),
}


# Every binding, with what must run before the run, whether the fast draw
# goes on after it, and the amounts and seed of its runs.
BINDINGS = {name: (binding, False, "ints", 7) for name, binding in FALLBACKS.items()}
BINDINGS |= {name: (binding, True, "floats", 11) for name, binding in STAYS_FAST.items()}


@pytest.mark.parametrize("at_request", [None, 4], ids=["before the run", "by the host in mid-run"])
@pytest.mark.parametrize("binding, stays_fast, amounts, seed", BINDINGS.values(), ids=BINDINGS.keys())
def test_a_binding_draws_what_choice_draws(binding, stays_fast, amounts, seed, at_request):
    prepare, install = binding
    args = dict(seed=seed, prepare=prepare, install=install, at_request=at_request)
    got = observe(AMOUNTS[amounts], 30, **args)
    expected = observe(AMOUNTS[amounts], 30, reference=True, **args)
    assert_same_runs(got, expected)
    assert expected.choice_frames > 0
    # Either no draw went through choice, or every one from the binding on
    # did, as in the reference.
    assert got.choice_frames == (0 if stays_fast else expected.choice_frames)
