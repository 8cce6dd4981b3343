import pytest
from support.host_stubs import Zarvell
from support.recording_host import RecordingHost as Host

NOTICE = "Please wait while calculating the optimal base unit ...\n"


def simulator_by_base_unit(yes_share):
    """A published simulator whose 'yes' share depends on the base unit only."""
    counters = {}

    def simulator(base_unit, initial_balance, goal, max_loss):
        count = counters[base_unit] = counters.get(base_unit, 0) + 1
        return "yes" if count <= yes_share[base_unit] * 100 else "no"

    return simulator, counters


@pytest.mark.parametrize(
    "candidates, shares, expected",
    [
        ([1, 2, 5], {1: 10, 2: 30, 5: 20}, (2, 30.0)),
        ([1, 2, 5], {1: 30, 2: 30, 5: 20}, (1, 30.0)),              # ties go to the host's order
        ([100, 1], {1: 0}, (100, 0.0)),                              # ineligible first, with 0.0
        ([60, 70], {}, (60, 0.0)),                                  # nothing eligible
        ([10, 0, -1, 2], {10: 5, 2: 7}, (2, 7.0)),                  # not above zero: ineligible
    ],
)
def test_the_best_candidate_and_its_estimate(monkeypatch, capsys, candidates, shares, expected):
    host = Host(base_units=candidates)
    monkeypatch.setattr(Zarvell, "Corvane", host)
    simulator, counters = simulator_by_base_unit(shares)
    monkeypatch.setattr(Zarvell, "Zarvell_Simulator", simulator)
    result = Zarvell.Zarvell_Optimal_Base_Unit("casino", "table", "EUR", 100, 50, 50)
    assert result == expected and type(result) is tuple and type(result[1]) is float
    assert host.calls == [("get_base_units", "casino", "table", "EUR")]
    assert set(counters) == set(shares) and all(n == 10000 for n in counters.values())
    assert capsys.readouterr().out == NOTICE


@pytest.mark.parametrize(
    "candidate, initial, goal, loss, eligible",
    [
        (10, 100, 10, 50, True),       # equal to the goal
        (100, 100, 200, 200, True),    # equal to the balance
        (50, 100, 100, 50, True),      # equal to the loss limit
        (10, 100, 50, 9.999, False),   # compared unrounded
        (10.001, 100, 10, 50, False),
    ],
)
def test_eligibility_bounds(monkeypatch, candidate, initial, goal, loss, eligible):
    monkeypatch.setattr(Zarvell, "Corvane", Host(base_units=[candidate]))
    runs = []
    monkeypatch.setattr(Zarvell, "Zarvell_Simulator", lambda *a: runs.append(a) or "yes")
    assert Zarvell.Zarvell_Optimal_Base_Unit("c", "t", "EUR", initial, goal, loss) == (
        candidate, 100.0 if eligible else 0.0)
    assert len(runs) == (10000 if eligible else 0)


def test_the_candidate_object_is_returned_as_the_host_gave_it(monkeypatch):
    class Unit(float):
        pass

    unit = Unit(2)
    monkeypatch.setattr(Zarvell, "Corvane", Host(base_units=(unit,)))
    monkeypatch.setattr(Zarvell, "Zarvell_Simulator", lambda *a: "no")
    assert Zarvell.Zarvell_Optimal_Base_Unit("c", "t", "EUR", 100, 50, 50)[0] is unit


def test_no_candidates_fail_as_max_of_an_empty_sequence(monkeypatch):
    monkeypatch.setattr(Zarvell, "Corvane", Host(base_units=[]))
    with pytest.raises(ValueError, match="empty") as caught:
        Zarvell.Zarvell_Optimal_Base_Unit("c", "t", "EUR", 100, 50, 50)
    assert "Zarvell.Zarvell_Optimal_Base_Unit" in [e.name for e in caught.traceback]


def test_real_estimates_pick_a_candidate(host, seeded, capsys):
    host.script.base_units = [0.5, 1, 2]
    unit, estimate = Zarvell.Zarvell_Optimal_Base_Unit("c", "t", "EUR", 100, 10, 50)
    assert unit in host.script.base_units and 0.0 < estimate <= 100.0
    assert capsys.readouterr().out == NOTICE
