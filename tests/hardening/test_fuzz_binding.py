"""The argument binder of the four strategy functions against the model of
binding_model.py, through a direct vectorcall. After a successful binding the
function starts its work; what it hands on shows which argument went where."""
import contextlib
import io

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import Zarvell
import binding_model as model
from hardening_doubles import Ledger, install, vectorcall

SETTINGS = settings(max_examples=300, deadline=None, suppress_health_check=list(HealthCheck))


class Stop(Exception):
    pass


class Tag(float):
    """An amount that logs when it is rounded, which the run does to each
    start amount in a fixed order."""

    def __new__(cls, value, tag, log):
        self = super().__new__(cls, value)
        self.tag, self.log = tag, log
        return self

    def __round__(self, digits=None):
        self.log.append(self.tag)
        return round(float(self), digits)


class StopTag(Tag):
    """The base unit of the offline functions: its test against zero, after
    the roundings, ends the call before any run."""

    def __gt__(self, other):
        raise Stop(self.tag)


class Truth:
    def __init__(self, log):
        self.log = log

    def __bool__(self):
        self.log.append("liveStats")
        return False


class Candidate:
    """A base unit that logs what it is compared with and is never eligible."""

    def __init__(self, log):
        self.log = log

    def __le__(self, other):
        self.log.append(other.tag)
        return True

    def __gt__(self, other):
        return False


def arguments(params, nargs, names, make):
    """Positional values, then keyword values: a parameter's own object for the
    first keyword of its name, a stray object for any other."""
    values = {p: make(p) for p in params}
    positional = [values[p] for p in params[:nargs]] + [object()] * (nargs - len(params))
    keywords = []
    for k, name in enumerate(names):
        first = isinstance(name, str) and name in params and \
            next(j for j, o in enumerate(names) if isinstance(o, str) and o == name) == k
        keywords.append((name, values[name] if first else object()))
    return values, positional, keywords


def check(function, params, call, make, observe):
    nargs, names = call
    expected = model.bind(function.__name__, params, nargs, names)
    ledger = Ledger()
    host = install(ledger, closed=[False], base_units=None, combination=lambda amount: {})
    values, positional, keywords = arguments(params, nargs, names, make)
    out = io.StringIO()
    if isinstance(expected, str):
        with contextlib.redirect_stdout(out), pytest.raises(TypeError) as caught:
            vectorcall(function, positional, keywords)
        assert str(caught.value) == expected
        assert ledger.count == 0 and out.getvalue() == ""
        return
    # Which object each parameter received, by the model.
    passed = positional + [v for _, v in keywords]
    bound = {p: passed[i] for p, i in expected.items()}
    assert all(bound[p] is values[p] for p in params)
    with contextlib.redirect_stdout(out):
        observe(function, positional, keywords, values, host)


def rounding_log(values):
    return [values[p].tag for p in ("initial_balance", "max_loss", "goal", "base_unit")]


def observe_offline(function, positional, keywords, values, host):
    log = values["base_unit"].log
    with pytest.raises(Stop):
        vectorcall(function, positional, keywords)
    assert log == rounding_log(values)


def observe_search(function, positional, keywords, values, host):
    log = values["goal"].log
    candidate = Candidate(log)
    host.script.base_units = [candidate]
    result = vectorcall(function, positional, keywords)
    assert result[0] is candidate and result[1] == 0.0
    (call,) = host.log
    name, args = call.name, call.raw
    assert name == "get_base_units"
    assert all(a is values[p] for a, p in zip(args, ("casino", "table", "currency")))
    assert log == [values[p].tag for p in ("goal", "initial_balance", "max_loss")]


def observe_strategy(function, positional, keywords, values, host):
    log = values["base_unit"].log
    assert vectorcall(function, positional, keywords) is None
    assert log[:4] == rounding_log(values) and set(log[4:]) == {"liveStats"}
    seen = {c.name: c.raw for c in host.log}
    chips = seen["find_best_combination"]
    assert [chips[i] is values[p] for i, p in enumerate(("casino", "table", "currency"))] == [True] * 3
    assert chips[4] is values["version"]
    mail = seen["send_email"]
    for i, p in ((0, "casino"), (1, "table"), (2, "to_addr"), (4, "currency"), (5, "base_unit")):
        assert mail[i] is values[p], p
    assert (mail[3], mail[6], mail[8]) == ("Lost", 100.0, 3.0)


def amounts_maker(stop):
    log = []
    amounts = {"base_unit": 1.0, "initial_balance": 100.0, "goal": 3.0, "max_loss": 1.0}

    def make(p):
        if p in amounts:
            return (StopTag if stop and p == "base_unit" else Tag)(amounts[p], p, log)
        if p == "liveStats":
            return Truth(log)
        return type(p + "_value", (), {})()
    return make


# Each function: its parameters, whether its base unit stops it before any
# run, and what shows where its arguments went.
FUNCTIONS = {
    "Zarvell_Simulator": (model.AMOUNTS, True, observe_offline),
    "Zarvell_Percentage": (model.AMOUNTS, True, observe_offline),
    "Zarvell_Optimal_Base_Unit": (model.SEARCH, False, observe_search),
    "Zarvell_Strategy": (model.STRATEGY, False, observe_strategy),
}


@pytest.mark.parametrize("name", FUNCTIONS)
@SETTINGS
@given(data=st.data())
def test_binding_follows_the_model(name, data):
    params, stops, observe = FUNCTIONS[name]
    call = data.draw(model.calls(params), label="call")
    check(getattr(Zarvell, name), params, call, amounts_maker(stops), observe)
