import random
from decimal import Decimal

import pytest
from support.host_stubs import Zarvell
from support.recording_host import RecordingHost as Host
from rules_reference import percentage
from traced import Traced

NOTICE = "Please wait while calculating the probability ...\n"


def counting_simulator(yes_runs, label="yes"):
    """A published simulator that says `label` for its first `yes_runs` runs."""
    calls = []

    def simulator(*amounts):
        calls.append(amounts)
        return label if len(calls) <= yes_runs else "no"

    return simulator, calls


def test_the_estimate_matches_the_rules_under_the_same_seed(host, seeded, capsys):
    random.seed(7)
    got = Zarvell.Zarvell_Percentage(1, 100, 10, 50)
    state = random.getstate()
    expected = percentage(Host(), random.Random(7), 1, 100, 10, 50)
    assert got == expected
    assert capsys.readouterr().out == NOTICE


@pytest.mark.parametrize(
    "yes_runs, label, expected",
    [(5234, "yes", 52.34), (1, "yes", 0.01), (0, "yes", 0.0), (10000, "yes", 100.0), (10000, None, 0.0)],
)
def test_the_percentage_counts_runs_of_the_published_simulator(host, capsys, yes_runs, label, expected):
    simulator, calls = counting_simulator(yes_runs, label)
    Zarvell.Zarvell_Simulator = simulator
    result = Zarvell.Zarvell_Percentage(1, 100, goal=10, max_loss=50)
    assert result == expected and type(result) is float
    assert len(calls) == 10000 and set(calls) == {(1, 100, 10, 50)}


@pytest.mark.parametrize("amounts, expected", [((1, 100, 0, 50), 100.0), ((10, 100, 10, 5), 0.0)])
def test_runs_that_end_at_once(host, seeded, amounts, expected):
    result = Zarvell.Zarvell_Percentage(*amounts)
    assert result == expected and type(result) is float


def test_an_error_in_a_run_ends_the_estimate_after_the_notice(monkeypatch, seeded, capsys):
    class Failing(Host):
        def fibonacci(self, step):
            raise LookupError("no multiplier")

    monkeypatch.setattr(Zarvell, "Corvane", Failing())
    with pytest.raises(LookupError) as caught:
        Zarvell.Zarvell_Percentage(1, 100, 10, 50)
    names = [entry.name for entry in caught.traceback]
    assert "Zarvell.Zarvell_Percentage" in names and "Zarvell.Zarvell_Simulator" in names
    assert capsys.readouterr().out == NOTICE


def test_the_amounts_reach_every_run_unchanged_and_untouched(host, capsys):
    log = []
    amounts = [Traced(value, log) for value in ("-1", 100, "10.005", 50)]
    simulator, calls = counting_simulator(0)
    Zarvell.Zarvell_Simulator = simulator
    assert Zarvell.Zarvell_Percentage(*amounts) == 0.0
    assert len(calls) == 10000 and all(all(a is b for a, b in zip(run, amounts)) for run in calls)
    assert log == [] and host.calls == []


@pytest.mark.parametrize("amounts, error, message", [
    ((Decimal("-1"), 100, 10, 50), ValueError, "Zarvell_Simulator() needs a base_unit greater than zero"),
    ((0, 100, 10, 50), ValueError, "Zarvell_Simulator() needs a base_unit greater than zero"),
    ((1, "100", 10, 50), TypeError, ""),
])
def test_amounts_a_run_refuses_end_the_estimate_at_its_first_run(host, seeded, capsys, amounts, error, message):
    state = random.getstate()
    with pytest.raises(error) as caught:
        Zarvell.Zarvell_Percentage(*amounts)
    assert str(caught.value).startswith(message)
    names = [entry.name for entry in caught.traceback]
    assert names.index("Zarvell.Zarvell_Percentage") < names.index("Zarvell.Zarvell_Simulator")
    assert host.calls == [] and random.getstate() == state
    assert capsys.readouterr().out == NOTICE


def test_wrong_argument_counts_fail_before_the_notice(capsys):
    with pytest.raises(TypeError, match=r"takes exactly 4 positional arguments \(3 given\)"):
        Zarvell.Zarvell_Percentage(1, 100, 10)
    assert capsys.readouterr().out == ""
