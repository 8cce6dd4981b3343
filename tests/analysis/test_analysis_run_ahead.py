"""A live run in progress: what it can still expect after each spin, from one analysis of its chain."""
import math
import statistics
from fractions import Fraction

import pytest

from zarvell_lab import ahead, analysis
from zarvell_lab.host import HostSession, use
from zarvell_lab.host.clock import VirtualClock
from zarvell_lab.host.progress import ProgressLine
from zarvell_lab.live import LiveRun, play
from support.catalogues import OWN_CATALOGUE

CASINO, REFUND, PLAIN = "Aldermere Casino", "French Roulette Taable", "European Roulette"


def _run(table=REFUND, base_unit=5, balance=100, goal=20, max_loss=50):
    return LiveRun(casino=CASINO, table=table, currency="EUR", base_unit=base_unit, initial_balance=balance,
                   goal=goal, max_loss=max_loss, to_addr="player@example.org")


@pytest.fixture
def session(isolated_host, tmp_path):
    from zarvell_lab.host.settings import Settings

    made = use(HostSession(settings=Settings.in_dir(tmp_path / "data", headless=True)))
    yield made
    use(None)


def _follow(session, run):
    return analysis.follow_run(run)


def test_a_run_that_ends_after_one_bet_expects_what_its_left_stake_brings(session):
    # 5 on red, then the continue test ends the run before the spin: the table pays
    # 10 on red (18 of 37), 2.50 back on zero at the refunding table, nothing otherwise.
    follow = _follow(session, _run(base_unit=5, goal=5, max_loss=5))
    start = follow.now
    assert start.chance_goal == pytest.approx(100 * 18 / 37, abs=1e-12)
    assert start.expected_money == pytest.approx(100 + float(Fraction(-5, 2) / 37), abs=1e-12)
    assert (start.low, start.high) == (95.0, 105.0)
    assert (start.balance, start.step, start.phase) == (100, 0, "red")


@pytest.mark.parametrize("table, base_unit, balance, goal, max_loss", [
    (REFUND, 5, 100, 20, 50),
    (REFUND, 0.5, 100, 20, 50),
    (PLAIN, 1, 100, 20, 50),
    (PLAIN, 2, 60, 40, 30),
])
def test_every_state_expects_what_its_next_spin_expects_and_the_start_what_the_analysis_says(
        session, table, base_unit, balance, goal, max_loss):
    run = _run(table, base_unit, balance, goal, max_loss)
    follow = _follow(session, run)
    whole = analysis.analyse_live(base_unit, balance, goal, max_loss, CASINO, table)
    assert follow.now.chance_goal == pytest.approx(100 * whole.chance_goal, abs=1e-9)
    assert follow.now.expected_money - balance == pytest.approx(whole.expected_money_change, abs=1e-9)
    changes = [c for c, _ in whole.money_changes]
    shares = [math.fsum(p for _, p in whole.money_changes[:i + 1]) for i in range(len(changes))]
    assert follow.band_exact
    assert follow.now.low - balance == next(c for c, s in zip(changes, shares) if s >= 0.05 - 1e-12)
    assert follow.now.high - balance == next(c for c, s in zip(changes, shares) if s >= 0.95 - 1e-12)
    chances = {1: (18 / 37, 19 / 37, 0), 2: (24 / 37, 13 / 37, 0), 3: (18 / 37, 18 / 37, 1 / 37)}
    rows = follow.states + len(follow.at) - follow.states
    checked = 0
    for r in range(follow.states):
        kind = follow.kinds[r]
        targets = [t if t >= 0 else follow.states + (-2 - t) for t in follow.targets[3 * r:3 * r + 3]]
        if kind == 0:
            nexts = [(targets[0], 1.0)]
        else:
            nexts = [(t, p) for t, p in zip(targets, chances[kind]) if p]
        assert all(t < rows for t, _ in nexts)
        assert follow.chance_goal[r] == pytest.approx(math.fsum(p * follow.chance_goal[t] for t, p in nexts),
                                                      abs=1e-12)
        assert follow.expected_change[r] == pytest.approx(
            math.fsum(p * follow.expected_change[t] for t, p in nexts), abs=1e-9)
        assert follow.low[r] <= follow.high[r]
        checked += 1
    assert checked == follow.states > 1


def _play_followed(zarvell, session, run, seed):
    session.seed = seed
    session.clock = VirtualClock(speed=math.inf)
    session.ahead = _follow(session, run)
    outcome = play(zarvell, session, run)
    return session.ahead, outcome


def test_a_followed_run_ends_where_its_money_ended(zarvell, session):
    run = _run()
    for seed in range(8):
        follow, outcome = _play_followed(zarvell, session, run, seed)
        end = follow.now
        assert end is not None and end.ended, seed
        assert end.money == outcome.ledger.balance
        assert end.expected_money == end.low == end.high == outcome.ledger.balance
        assert end.chance_goal == (100.0 if outcome.ledger.balance - 100 >= 20 else 0.0)
        # One position per spin of the run's chips, the left stake's included.
        assert end.spins == outcome.spins + (outcome.left is not None)


def test_the_chance_after_each_spin_averages_to_the_starting_chance(zarvell, session):
    # The chance of the goal given what has happened is a martingale: over runs, its mean
    # after k spins is the starting chance (a run that ended keeps its final 0 or 100).
    run = _run(base_unit=2.5)
    runs = 400
    starting = None
    after = {k: [] for k in (1, 3, 6, 10)}
    for seed in range(runs):
        follow, _ = _play_followed(zarvell, session, run, 5000 + seed)
        starting = follow.history[0].chance_goal
        for k in after:
            after[k].append(follow.history[min(k, len(follow.history) - 1)].chance_goal)
    for k, chances in after.items():
        error = statistics.stdev(chances) / math.sqrt(runs)
        assert abs(statistics.fmean(chances) - starting) < 4 * error + 1e-9, (k, statistics.fmean(chances), starting)
    # The money expected at the end is a martingale too, and the runs do move it.
    assert len({round(c, 6) for c in after[3]}) > 3


def test_the_progress_line_says_what_the_run_can_still_expect(zarvell, session):
    import io

    stream = io.StringIO()
    session.progress = ProgressLine(stream=stream, log_every=0)
    run = _run()
    follow, _ = _play_followed(zarvell, session, run, 11)
    text = stream.getvalue()
    first = follow.history[1]
    assert f"chance of the goal {first.chance_goal:.1f} %, money expected at the end {first.expected_money:.2f}" \
           f" (5-95 %: {first.low:.2f} to {first.high:.2f})" in text


@pytest.fixture
def own_session(isolated_host, tmp_path):
    from zarvell_lab.host.catalogue import Catalogue
    from zarvell_lab.host.settings import Settings

    path = tmp_path / "own.toml"
    path.write_text(OWN_CATALOGUE, encoding="utf-8")
    made = use(HostSession(settings=Settings.in_dir(tmp_path / "data", headless=True), catalogue=Catalogue.load(path)))
    yield made
    use(None)


@pytest.mark.parametrize("table", ["Partage Table", "Plain Table"])
@pytest.mark.parametrize("base_unit, goal", [(5, 20), (2.5, 20), (5, 5)])
def test_a_run_at_a_table_of_ones_own_catalogue_expects_what_the_tables_rule_pays(own_session, table, base_unit,
                                                                                  goal):
    """The money ahead follows the table's rule for zero, whatever its name, as the whole analysis does."""
    follow = _follow(own_session, _run(table, base_unit, 100, goal, 50))
    whole = analysis.analyse_live(base_unit, 100, goal, 50, CASINO, table)
    assert follow.now.chance_goal == pytest.approx(100 * whole.chance_goal, abs=1e-9)
    assert follow.now.expected_money - 100 == pytest.approx(whole.expected_money_change, abs=1e-9)
    assert follow.band_exact
    changes = [c for c, _ in whole.money_changes]
    shares = [math.fsum(p for _, p in whole.money_changes[:i + 1]) for i in range(len(changes))]
    assert follow.now.low - 100 == next(c for c, s in zip(changes, shares) if s >= 0.05 - 1e-12)
    assert follow.now.high - 100 == next(c for c, s in zip(changes, shares) if s >= 0.95 - 1e-12)
    # The strategy's balance knows neither name: the half back is the table's alone.
    plain = _follow(own_session, _run("Plain Table", base_unit, 100, goal, 50))
    assert set(follow.balances) == set(plain.balances)
    assert (follow.now.expected_money > plain.now.expected_money + 0.01) is (table == "Partage Table")


def _after_first_spin(follow, number, money):
    """The position after a first spin of `number` on the run's 5 on red, with `money` at the table."""
    import copy
    import types

    after = copy.copy(follow)
    after.history = list(follow.history)
    table = types.SimpleNamespace(
        felt=types.SimpleNamespace(protocol=[{"number": number, "red": 5.0, "dozen 1": 0.0, "dozen 2": 0.0}]),
        ledger=types.SimpleNamespace(balance=money))
    after.spun(table)
    return after.now


@pytest.mark.parametrize("table, back", [("Partage Table", 2.5), ("Plain Table", 0.0)])
def test_the_money_expected_after_the_first_spin_averages_to_the_starting_one(own_session, table, back):
    # 5 on red first: red (18 of 37) pays 10, black (18) nothing, zero half back where the table gives it.
    follow = _follow(own_session, _run(table, 5, 100, 20, 50))
    spins = [(1, 105.0, 18 / 37), (2, 95.0, 18 / 37), (0, 95.0 + back, 1 / 37)]
    after = [(_after_first_spin(follow, number, money), p) for number, money, p in spins]
    assert all(a is not None and a.money == money for (a, _), (_, money, _) in zip(after, spins))
    assert math.fsum(p * a.expected_money for a, p in after) == pytest.approx(follow.now.expected_money, abs=1e-9)
    assert math.fsum(p * a.chance_goal for a, p in after) == pytest.approx(follow.now.chance_goal, abs=1e-9)
