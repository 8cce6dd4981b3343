import pytest

from zarvell_lab.host import VirtualClock
from zarvell_lab.host.catalogue import Catalogue
from zarvell_lab.host.phases import Phase, Timing, phase_at
from zarvell_lab.host.table import SimulatedTable
from zarvell_lab.host.wheel import RED

CATALOGUE = Catalogue.builtin()
FRENCH = CATALOGUE.table("Aldermere Casino", "French Roulette Taable")
SPEED = CATALOGUE.table("Harrowgate Lounge", "Speed Roulette")
EUROPEAN = CATALOGUE.table("Aldermere Casino", "European Roulette")


@pytest.mark.parametrize(("elapsed", "phase", "round_index"), [
    (0, Phase.STARTUP, -1),
    (11.99, Phase.STARTUP, -1),
    (12, Phase.BETTING_OPEN, 0),
    (26.9, Phase.BETTING_OPEN, 0),
    (27, Phase.BETTING_CLOSED, 0),
    (29, Phase.SPIN, 0),
    (37, Phase.RESULT, 0),
    (41.9, Phase.RESULT, 0),
    (42, Phase.BETTING_OPEN, 1),
    (12 + 30 * 100 + 16, Phase.BETTING_CLOSED, 100),
])
def test_phases_follow_the_round_cycle(elapsed, phase, round_index):
    assert phase_at(Timing(), elapsed) == (phase, round_index)


@pytest.mark.parametrize("bad", [{"spin": -1}, {"betting_open": 0}, {"result": float("inf")}])
def test_timing_rejects_impossible_cycles(bad):
    with pytest.raises(ValueError):
        Timing(**bad)


def play_by_the_polling_rules(sim: SimulatedTable, rounds: int, clock, wait: float = 0) -> list[tuple[int, int]]:
    """Poll like the strategy's live loop: bet when told betting is open; after
    "closed", wait 0.5 s and, when betting is open again, wait 0.5 s and read the
    number. One red chip per bet. Returns (spin count at bet, number read) pairs.
    `wait`: seconds the player is away at the first lit answer, as the strategy
    is while the host speaks its start-up message."""
    if sim.is_light():
        clock.sleep(wait)
    while sim.is_light():
        pass
    bets, settled = [], []
    while len(settled) < rounds:
        if sim.can_bet():
            sim.select_chip("EUR" if "EUR" in sim.info.currencies else "GBP", 1)
            sim.click("red")
            clock.sleep(0.05)
            bets.append(len(sim.history))
        if sim.betting_closed():
            clock.sleep(0.5)
            if sim.can_bet():
                clock.sleep(0.5)
                settled.append(sim.results(1))
    return list(zip(bets, settled))


@pytest.mark.parametrize("table_info", [FRENCH, SPEED], ids=lambda s: s.name)
@pytest.mark.parametrize("poll_seconds", [0.01, 0.1, 0.37])
@pytest.mark.parametrize("wait", [0, 7, 75.3])  # 75.3: rounds spin while the player is away
def test_each_round_gets_one_bet_then_its_own_settlement(table_info, poll_seconds, wait):
    clock = VirtualClock()
    sim = SimulatedTable(table_info, clock, seed=5, poll_seconds=poll_seconds, opening_balance=100)
    pairs = play_by_the_polling_rules(sim, 60, clock, wait)
    # The k-th bet was placed before spin first + k and is settled with that spin's number.
    first = pairs[0][0]
    assert first == sum(table_info.timing.result_time(r) < wait for r in range(10))
    assert [at for at, _ in pairs] == list(range(first, first + 60))
    played = sim.history[first:first + 60]
    assert [number for _, number in pairs] == played
    assert sim.missed_spins == 0 and sim.reported_spins == 60
    assert sim.ledger.chips_refused == 0
    reds = sum(n in RED for n in played)
    refunds = sum(n == 0 for n in played) if table_info.zero_returns_half_even_money else 0
    assert sim.ledger.balance == pytest.approx(100 - 60 + 2 * reds + 0.5 * refunds)


def test_start_up_pause_is_lit_and_then_play_begins():
    # Counting the polls: a clock that skips repeated ones would count fewer.
    clock = VirtualClock(skip_repeats=False)
    sim = SimulatedTable(FRENCH, clock, poll_seconds=1.0)
    answers = [sim.is_light() for _ in range(14)]
    assert answers == [True] * 11 + [False] * 3


def test_the_wheel_is_reproducible_and_fair():
    def numbers(seed):
        clock = VirtualClock()
        sim = SimulatedTable(SPEED, clock, seed=seed, closes_after=None)
        clock.sleep(SPEED.timing.startup + SPEED.timing.round_length * 3700)
        sim.is_light()
        return sim.history

    first = numbers(42)
    assert first == numbers(42) and first != numbers(43)
    counts = [first.count(n) for n in range(37)]
    assert min(counts) > 50 and max(counts) < 150  # 3700 spins, 100 expected per number


@pytest.mark.parametrize(("table_info", "number", "paid"), [
    (EUROPEAN, 7, 2 * 5.01 + 3 * 2),  # red and first dozen
    (EUROPEAN, 13, 3 * 1),  # second dozen, black
    (EUROPEAN, 30, 2 * 5.01),  # red, third dozen
    (EUROPEAN, 0, 0),
    (FRENCH, 0, 2.50),  # half of the red 5.01 back, the odd cent kept
    (FRENCH, 26, 0),
])
def test_the_table_pays_its_own_felt(table_info, number, paid):
    sim = SimulatedTable(table_info, VirtualClock(), opening_balance=0)
    sim.felt.stakes.update({"red": 501, "dozen 1": 200, "dozen 2": 100})
    assert sim.felt.settle(number) == round(paid * 100)
    assert sim.felt.stakes == {"red": 0, "dozen 1": 0, "dozen 2": 0}


def test_chips_clicked_while_betting_is_closed_are_refused():
    clock = VirtualClock()
    sim = SimulatedTable(EUROPEAN, clock, opening_balance=10)
    sim.select_chip("EUR", 1)
    assert sim.click("red") is False  # still in the start-up pause
    clock.sleep(EUROPEAN.timing.startup)
    assert sim.click("red") is True
    assert (sim.ledger.chips_placed, sim.ledger.chips_refused, sim.ledger.balance) == (1, 1, 9)
