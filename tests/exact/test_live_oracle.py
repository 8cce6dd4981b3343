"""The brute-force oracle of a live run, against hand counts and against the
module's own `Zarvell_Strategy` played on the reference table.

The module's runs use fixed wheel seeds, so every test is deterministic; a
correct module and oracle fail a frequency test only by a 1 in 10^6 fluke of
those seeds, and never do.
"""

import functools
import math
import statistics
from fractions import Fraction

import pytest
from hypothesis import HealthCheck, assume, given, settings, strategies as st

from support.multiplier import fibonacci
from live_enumeration import LABELS, PROTOCOLS, LiveGame, outcomes, replay
from zarvell_lab.batch import play_batch
from zarvell_lab.exact import binomial_p_value, live_outcomes
from zarvell_lab.host import HostSession, Settings, VirtualClock, use
from zarvell_lab.host.catalogue import Catalogue
from zarvell_lab.live import LiveRun, play

LEVEL = 1e-6
Z_LEVEL = 5.0  # standard errors: a two-sided chance below 10^-6

FRENCH = "French Roulette Taable"
# Quick rounds, so that hundreds of runs play in seconds; low maxima at one
# of the two tables named like the table that refunds zero.
CATALOGUE = """
[casinos.Lab.tables."French Roulette Taable"]
max_bets = [100, 100, 100, 100, 100, 2, 3]
zero_returns_half_even_money = true
timing = { startup = 1.0, betting_open = 3.0, betting_closed = 0.5, spin = 1.0, result = 0.5 }
currencies.EUR = { chips = [0.5, 1, 5, 25], base_units = [1] }

[casinos."Lab Annex".tables."French Roulette Taable"]
max_bets = [100, 100, 100, 1000, 1000, 1000, 1000]
zero_returns_half_even_money = true
timing = { startup = 1.0, betting_open = 3.0, betting_closed = 0.5, spin = 1.0, result = 0.5 }
currencies.EUR = { chips = [0.5, 1, 5, 25], base_units = [1] }

[casinos."Lab Annex".tables."European Roulette"]
max_bets = [100, 100, 100, 1000, 1000, 1000, 1000]
timing = { startup = 1.0, betting_open = 3.0, betting_closed = 0.5, spin = 1.0, result = 0.5 }
currencies.EUR = { chips = [0.5, 1, 5, 25], base_units = [1] }
"""


def french(*amounts, **table):
    return LiveGame(*amounts, fibonacci, table=FRENCH, **table)


# --- the oracle by hand ------------------------------------------------------

def test_a_bet_that_leaves_no_margin_stays_on_the_table():
    # Balance 10, loss floor 9: the first stake of 1 is placed, and then the
    # continue test (9 - 1 < 9) ends the run before its spin is read.
    game = french(1, 10, 1, 1)
    ref = outcomes(game, "reference")
    assert ref.labels["Lost"] == 1 and ref.balances == {9: 1}
    assert (ref.spins, ref.left, ref.expected_profit) == (0, 1, -1)
    assert ref.left_paid == Fraction(18 * 2 + Fraction(1, 2), 37)  # red pays 2, zero half back

    # Settled in the same pass: red wins the goal; zero refunds 0.50; black loses.
    same = outcomes(game, "same pass")
    assert (same.labels["Won"], same.labels["Lost"]) == (Fraction(18, 37), Fraction(19, 37))
    assert same.balances == {11: Fraction(18, 37), 9.5: Fraction(1, 37), 9: Fraction(18, 37)}
    assert same.expected_profit == Fraction(-1, 74) and same.spins == 1 and same.left == 0


@pytest.mark.parametrize("game, label", [
    (french(1, 100, 0, 50), "Won"),      # the goal is reached before any stake
    (french(10, 100, 20, 5), "Tied"),    # the first stake does not fit the loss limit
    (french(6, 100, 20, 10), "Lost"),    # the first stake leaves no margin: it stays on the table
])
def test_runs_that_end_at_once(game, label):
    for protocol in PROTOCOLS:
        got = outcomes(game, protocol)
        if label == "Lost" and protocol == "same pass":
            continue  # its spin is read, and the run goes on
        assert got.labels[label] == 1 and got.spins == 0


def test_no_refund_away_from_the_table_that_gives_it():
    refunding, plain = french(1, 10, 1, 1), LiveGame(1, 10, 1, 1, fibonacci, table="European Roulette")
    assert outcomes(plain, "same pass").balances == {11: Fraction(18, 37), 9: Fraction(19, 37)}
    assert outcomes(refunding, "reference").left_paid - outcomes(plain, "reference").left_paid == Fraction(1, 74)


def test_each_table_maximum_ends_runs_with_table_limit():
    both = outcomes(french(1, 20, 5, 10, max_dozen=2, max_color=3))
    assert all(both.labels[label] > 0.05 for label in LABELS)
    dozen_only = outcomes(french(1, 20, 5, 10, max_dozen=2))
    color_only = outcomes(french(1, 20, 5, 10, max_color=3))
    neither = outcomes(french(1, 20, 5, 10))
    assert neither.labels["Table Limit"] == 0
    assert dozen_only.labels["Table Limit"] > 0.05 and color_only.labels["Table Limit"] > 0.05


@pytest.mark.parametrize("protocol", PROTOCOLS)
def test_chances_add_up_and_the_depth_brackets_them(protocol):
    game = french(1, 15, 4, 8)
    full = outcomes(game, protocol)
    assert sum(full.labels.values()) == 1 and full.labels["open"] == 0
    assert sum(full.balances.values()) == 1
    short = outcomes(game, protocol, depth=4)
    assert short.labels["open"] > 0
    for label in LABELS:
        assert short.labels[label] <= full.labels[label] <= short.labels[label] + short.labels["open"]


# --- the module on the reference table ---------------------------------------

@pytest.fixture
def strategy():
    from zarvell_lab.strategy import load_zarvell

    yield load_zarvell()  # on the reference host
    use(None)  # no host session outlives the test


def test_the_reference_table_settles_each_bet_after_a_continue_test(strategy, tmp_path):
    """Replays each run's own wheel numbers through the oracle's rules: the
    reference protocol gives every run's label, balance and left stake. The
    same-pass protocol reads the spin of the stake left on the table, so it
    tells a different story exactly when the table paid for that stake."""
    run = LiveRun("Aldermere Casino", FRENCH, "EUR", 1.0, 100.0, 20.0, 50.0, "p@example.org")
    game = french(1.0, 100.0, 20.0, 50.0)
    paid_for_left = 0
    for seed in range(40):
        session = use(HostSession(settings=Settings.in_dir(tmp_path / "s", headless=True),
                                  clock=VirtualClock(), seed=seed))
        outcome = play(strategy, session, run)
        numbers = session.current_table().history
        ref = replay(game, numbers, "reference")
        assert (ref.label, ref.balance, ref.spins) == (outcome.label, outcome.balance, outcome.spins), seed
        assert (ref.left_stake is not None) == (outcome.left is not None)
        if outcome.left:
            assert outcome.left.staked == sum(game.felt(ref.left_stake).values()) / 100
            assert outcome.left.paid == game.pays(ref.left_stake, outcome.left.number) / 100
        same = replay(game, numbers, "same pass")
        paid = outcome.left is not None and outcome.left.paid > 0
        assert ((same.label, same.balance) != (outcome.label, outcome.balance)) == paid, seed
        paid_for_left += paid
    assert paid_for_left >= 5


@settings(max_examples=80, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(place=st.sampled_from([("Lab", FRENCH), ("Lab Annex", FRENCH), ("Lab Annex", "European Roulette")]),
       base_unit=st.sampled_from([0.5, 1, 1.5, 2.5]),
       initial_balance=st.decimals("5", "60", places=2).map(float),
       goal=st.decimals("0.5", "30", places=2).map(float),
       max_loss=st.decimals("0.5", "40", places=2).map(float),
       seed=st.integers(0, 10**6))
def test_every_run_is_its_numbers_read_by_the_oracle(strategy, tmp_path_factory, place, base_unit,
                                                     initial_balance, goal, max_loss, seed):
    """Any amounts, either table maxima, with and without the refund: the
    run's label, balance, spins and left stake are its own numbers replayed."""
    assume(max_loss <= initial_balance)  # the lab plays no loss limit the balance cannot pay
    session = use(HostSession(settings=Settings.in_dir(tmp_path_factory.mktemp("any"), headless=True),
                              catalogue=Catalogue.from_toml(CATALOGUE, "test catalogue"), clock=VirtualClock(),
                              seed=seed))
    outcome = play(strategy, session, LiveRun(*place, "EUR", base_unit, initial_balance, goal, max_loss,
                                              "p@example.org"))
    info = session.table_info(*place)
    game = LiveGame(base_unit, initial_balance, goal, max_loss, fibonacci, table=place[1],
                    max_dozen=info.max_bets[5], max_color=info.max_bets[6])
    # The strategy bets from the first round it is told of; rounds before it spun while it waited.
    history = session.current_table().history
    played = history[len(history) - outcome.spins - (outcome.left is not None):]
    ref = replay(game, played, "reference")
    assert (ref.label, ref.balance, ref.spins) == (outcome.label, outcome.balance, outcome.spins)
    assert (ref.left_stake is None) == (outcome.left is None)
    if outcome.left:
        assert outcome.left.paid == game.pays(ref.left_stake, played[-1]) / 100


CASES = {
    # every label, both maxima, the refund
    "limits": (("Lab", FRENCH), (1, 20, 5, 10), dict(max_dozen=2, max_color=3)),
    # stakes left on the table, the refund
    "stake left": (("Lab Annex", FRENCH), (1, 15, 4, 8), dict(max_dozen=1000, max_color=1000)),
    # no refund
    "plain": (("Lab Annex", "European Roulette"), (1, 15, 4, 8), dict(max_dozen=1000, max_color=1000)),
}
RUNS = 600


@pytest.fixture(scope="module")
def batches(tmp_path_factory):
    """RUNS seeded runs of the module for each case, played once for the tests below."""
    from zarvell_lab.strategy import load_zarvell

    strategy = load_zarvell()
    played = {}
    try:
        for name, ((casino, table), amounts, _) in CASES.items():
            session = use(HostSession(settings=Settings.in_dir(tmp_path_factory.mktemp("lab"), headless=True),
                                      catalogue=Catalogue.from_toml(CATALOGUE, "test catalogue")))
            run = LiveRun(casino, table, "EUR", *amounts, "p@example.org")
            played[name] = play_batch(strategy, session, run, RUNS, first_seed=20_000 + 1000 * len(played))
    finally:
        use(None)
    return played


@functools.cache
def oracle(name, protocol="reference"):
    (_, table), amounts, maxima = CASES[name]
    return outcomes(LiveGame(*amounts, fibonacci, table=table, **maxima), protocol)


@pytest.mark.parametrize("name", CASES)
def test_label_frequencies_agree_with_the_oracle(batches, name):
    batch, exact = batches[name], oracle(name)
    assert batch.played == RUNS and not batch.interrupted
    for label in LABELS:
        chance = float(exact.labels[label])
        assert binomial_p_value(batch.counts[label], RUNS, chance) >= LEVEL, (label, batch.counts, chance)
    if name == "limits":
        assert all(batch.counts[label] > 0 for label in LABELS)


@pytest.mark.parametrize("name", CASES)
def test_means_agree_with_the_oracle(batches, name):
    """The batch's mean profit, stake left and table payment, within five
    standard errors of the oracle's expectations."""
    batch, exact = batches[name], oracle(name)
    profit_sd = math.sqrt(exact.profit_variance / RUNS)
    assert abs(batch.mean_profit - float(exact.expected_profit)) <= Z_LEVEL * profit_sd
    for values, expected in (([r.left_stake for r in batch.runs], exact.left),
                             ([r.left_paid for r in batch.runs], exact.left_paid),
                             ([r.spins for r in batch.runs], exact.spins)):
        spread = statistics.stdev(values) / math.sqrt(RUNS)
        assert abs(statistics.fmean(values) - float(expected)) <= Z_LEVEL * spread + 1e-12
    if name == "stake left":
        assert batch.left_runs > RUNS / 4 and exact.left > 1


@functools.cache
def analysis(name, protocol="reference"):
    (_, table), amounts, maxima = CASES[name]
    return live_outcomes(*amounts, fibonacci, table=table, maxima=(maxima["max_color"], maxima["max_dozen"]),
                         protocol=protocol)


@pytest.mark.parametrize("name", CASES)
def test_the_live_analysis_describes_the_module_on_the_reference_table(batches, name):
    """The exact analysis of the reference protocol: each label's frequency,
    and the mean profit within five standard errors of the expected profit."""
    batch, exact = batches[name], analysis(name)
    for label, chance in exact.chances.items():
        assert binomial_p_value(batch.counts[label], RUNS, chance) >= LEVEL, (label, batch.counts, chance)
    start = CASES[name][1][1]
    variance = sum(p * (b - start - exact.expected_profit) ** 2 for b, p in exact.balances)
    assert abs(batch.mean_profit - exact.expected_profit) <= Z_LEVEL * math.sqrt(variance / RUNS)


@pytest.mark.parametrize("name", CASES)
def test_the_money_at_the_table_is_what_the_analysis_expects(batches, name):
    """The batch's mean change of the table's ledger, the stakes left on the
    table paid, within five standard errors of the expected money change."""
    batch, exact = batches[name], analysis(name)
    assert exact.money_follows_balance
    mean = exact.expected_money_change
    spread = math.sqrt(sum(p * (c - mean) ** 2 for c, p in exact.money_changes) / RUNS)
    assert abs(batch.mean_money_change - mean) <= Z_LEVEL * spread
    # The two books differ by the stakes left: the table paid for them, the strategy counted them spent.
    assert math.isclose(batch.mean_money_change - batch.mean_profit, batch.mean_left_paid, abs_tol=1e-9)


def test_the_same_pass_oracle_does_not_describe_the_reference_table(batches):
    batch, same = batches["stake left"], oracle("stake left", "same pass")
    assert binomial_p_value(batch.counts["Won"], RUNS, float(same.labels["Won"])) < LEVEL
    assert binomial_p_value(batch.counts["Won"], RUNS, analysis("stake left", "same pass").won) < LEVEL
