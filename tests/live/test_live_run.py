"""Focused cases of one live run: the wait, the ends of the loop, the table
limits, the refund, the report and the curve."""
import decimal

import pytest

import Zarvell
from live_doubles import (CASINO, CURRENCY, SENDER, VERSION, Script, freeze, make_env, run_extension,
                      run_reference)

REPORT = ["update_graph", "keep_alive", "time.time", "format_time", "datetime.now", "datetime.date", "datetime.strftime",
          "save_balance", "save_balance", "save_data", "send_email", "run"]


def one(value):
    return lambda step: value


def curve(outcome):
    return [c.args[0] for c in outcome.log.calls("save_balance")]


@pytest.mark.parametrize("light, wait", [
    ([], ["is_light"]),
    ([True, True, True], ["is_light", "mute", "speak_message", ("time.sleep", 7), "speak_message",
                          "is_light", "is_light", "is_light"]),
])
def test_table_wait_then_graph_and_report(light, wait):
    o = run_extension(Script(light=light), goal=0)
    shown = [(c.name, *c.args) if c.name == "time.sleep" else c.name for c in o.log]
    assert shown == ["time.time", "max_bets", "max_bets", *wait,
                     "LiveGraph", "update_graph", "keep_alive", *REPORT]
    assert o.log.calls("LiveGraph")[0].args == ("Live Stats", "zarvell", "assets/Corvane_logo.ico", 100)
    start, final = o.log.calls("update_graph")
    assert freeze(start.args) == freeze(final.args) == freeze(("zarvell", [0], [100], 0))
    assert o.record[7] == "Won"


@pytest.mark.parametrize("args, script, label, points, questions, spins_read", [
    # goal reached before any question
    (dict(goal=0), Script(), "Won", ([0], [100]), 0, 0),
    (dict(goal=-0.001), Script(), "Won", ([0], [100]), 0, 0),
    # first stake does not fit the loss limit: 100 - 10 < 95
    (dict(max_loss=5, base_unit=10), Script(fibonacci=one(1)), "Tied", ([0], [100]), 0, 0),
    # a negative loss limit fails the first test too
    (dict(max_loss=-1), Script(), "Tied", ([0], [100]), 0, 0),
    # lands exactly on the floor: placed, then the run ends before its spin is read
    (dict(max_loss=10, base_unit=6), Script(fibonacci=one(1), closed=[False]), "Lost",
     ([0, 0], [100, 94]), 1, 0),
    # red stake above the colour limit at once: nothing moved, so "Tied"
    (dict(base_unit=5.01), Script(fibonacci=one(1), maxima=(0,) * 5 + (99, 5)), "Tied",
     ([0, 0], [100, 100]), 1, 0),
    # ... and after a loss, 10.02 > 10
    (dict(base_unit=5.01), Script(fibonacci=lambda s: s + 1, results=[0], maxima=(0,) * 5 + (99, 10)),
     "Table Limit", ([0, 1, 1], [100, 94.99, 94.99]), 3, 1),
])
def test_ends_of_a_run(args, script, label, points, questions, spins_read):
    o = run_extension(script, **args)
    assert o.error is None
    assert o.record[7] == label
    assert curve(o) == list(points)
    assert len(o.log.calls("can_I_bet")) == questions
    assert len(o.log.calls("result_check")) == spins_read
    assert o.key() == run_reference(script, **args).key()


def test_stake_equal_to_the_colour_limit_is_placed():
    script = Script(fibonacci=one(1), maxima=(0,) * 5 + (99, 5), closed=[False],
                    can_bet=[True, True, False], results=[])
    o = run_extension(script, base_unit=5, max_loss=9)
    assert [c.args[3] for c in o.log.calls("find_best_combination")] == [5]
    assert o.record[6:8] == [95, "Lost"]


def dozen_script(max_dozen, combos):
    # A red loss, then a red win at step 1, then the two-dozen bet.
    return Script(fibonacci=one(1), results=[0, 1], can_bet=[True, True, True, True, True],
                  closed=[True, True, False, False], combos=[{}, {}, *combos],
                  maxima=(0,) * 5 + (max_dozen, 1000))


@pytest.mark.parametrize("max_dozen, placed", [(0.38, True), (0.37, False)])
def test_dozen_bet_halves_and_limit(max_dozen, placed):
    # 0.375 * 2 = 0.75 in all, 0.375 a half: an exact tie that rounds to 0.38.
    o = run_extension(dozen_script(max_dozen, [{1: 2, 0.5: 0}, {}]), base_unit=0.375, goal=50)
    balance_before = round(round(100 - 0.38, 2) - 0.38 + 0.75, 2)
    # After the second spin and its credit, which asks for F(1).
    second_spin = o.log.calls("result_check")[1]
    bet = o.log[next(i for i, c in enumerate(o.log) if c is second_spin) + 2:]
    shown = [(c.name, *c.args) for c in bet][:14]
    if not placed:
        assert [c.name for c in bet][:4] == ["can_I_bet", "fibonacci", "update_graph", "keep_alive"]
        assert o.record[7] == "Table Limit"
        return
    assert shown == [
        ("can_I_bet", CASINO, "Auto Roulette"), ("fibonacci", 1),
        ("find_best_combination", CASINO, "Auto Roulette", CURRENCY, 0.38, VERSION),
        ("click_at_base_unit", CASINO, "Auto Roulette", CURRENCY, 1, balance_before, 100, VERSION),
        ("click_on_twelve", CASINO, "Auto Roulette", 1), ("time.sleep", 0.05),
        ("click_on_twelve", CASINO, "Auto Roulette", 1), ("time.sleep", 0.05),
        ("click_at_base_unit", CASINO, "Auto Roulette", CURRENCY, 0.5, balance_before, 100, VERSION),
        ("find_best_combination", CASINO, "Auto Roulette", CURRENCY, 0.38, VERSION),
        ("update_graph", "zarvell", curve_so_far(o, 3)[0], curve_so_far(o, 3)[1], 0.75),
        ("keep_alive",),
        ("bet_time_closed", CASINO, "Auto Roulette"),
        ("can_I_bet", CASINO, "Auto Roulette"),
    ]
    assert curve_so_far(o, 3)[1][-1] == balance_before
    # The empty second combination clicks nothing, and 0.75 is still deducted.
    assert o.log.calls("update_graph")[4].args[2][-1] == round(balance_before - 0.75, 2)


def curve_so_far(outcome, bets):
    update = outcome.log.calls("update_graph")[bets]
    return update.args[1], update.args[2]


@pytest.mark.parametrize("table, base_unit, balance", [
    ("French Roulette Taable", 5.01, 97.49),   # 2.505 back, rounded to 2.5
    ("French Roulette Taable", 0.02, 99.99),   # rounded after the refund, not 99.99000000000001
    ("French Roulette Table", 5.01, 94.99),
    ("french Roulette Taable", 5.01, 94.99),
    ("French Roulette Taable ", 5.01, 94.99),
])
def test_zero_refund_at_one_table(table, base_unit, balance):
    # After the zero the next stake exceeds the colour limit, so the run ends there.
    script = Script(results=[0], fibonacci=lambda s: 1 if s == 0 else 1000,
                    maxima=(0,) * 5 + (1000, 10))
    o = run_extension(script, table=table, base_unit=base_unit, max_loss=10**5)
    assert o.record[6:8] == [balance, "Table Limit"]
    assert repr(o.record[6]) == repr(balance)


@pytest.mark.parametrize("result, balance", [
    (7, 102), (7.0, 102), (True, 102),           # equal to a red number
    (0, 99), (0.0, 99), (False, 99),             # equal to 0: a loss with the refund
    (37, 98), (-1, 98), ("7", 98), (None, 98), (14.5, 98),
])
def test_results_classified_as_python_does(result, balance):
    script = Script(results=[result], fibonacci=lambda s: 1 if s == 0 else 100,
                    maxima=(0,) * 5 + (1000, 10))
    o = run_extension(script, table="French Roulette Taable", base_unit=2, goal=2)
    assert o.record[6] == balance
    assert o.key() == run_reference(script, table="French Roulette Taable", base_unit=2, goal=2).key()


def test_two_bets_without_a_settlement_share_an_x_value():
    o = run_extension(Script(fibonacci=one(1), can_bet=[True, True, False], closed=[False, False, True],
                             results=[1]))
    spins, balances = curve(o)
    assert (spins[:3], balances[:3]) == ([0, 0, 1], [100, 99, 100])


def test_the_run_passes_its_own_two_lists():
    o = run_extension(Script(can_bet=[True, True], closed=[True, True], results=[1, 1]), goal=2)
    updates = o.log.calls("update_graph")
    spins, balances = updates[1].raw[1], updates[1].raw[2]
    assert all(u.raw[1] is spins and u.raw[2] is balances for u in updates[1:])
    assert o.log.calls("save_balance")[0].raw[0] is spins
    assert o.log.calls("save_balance")[1].raw[0] is balances
    start = updates[0]
    assert start.raw[1] is not spins and start.raw[2] is not balances
    assert type(start.raw[3]) is int and type(updates[-1].raw[3]) is int


def test_report_record_and_email():
    script = Script(clock=[1000.0, 1059.9], fibonacci=one(1), results=[1], can_bet=[True, True],
                    closed=[True])
    o = run_extension(script, base_unit=0.125, initial_balance=100.004, goal=0.1, max_loss=5.555,
                      live_stats=False)
    assert o.log.calls("format_time")[0].raw == (59,)
    # 0.12 placed, 0.25 credited, and the goal is reached.
    assert o.record == ["07/03/2024", CASINO, "Zarvell", 0.125, 100.0, 0.1, 100.13, "Won", "59 s"]
    assert type(o.record[3]) is float
    email = o.last("send_email")
    assert email.args == (CASINO, "Auto Roulette", "player@example.org", "Won", CURRENCY, 0.125,
                          100.0, 100.13, 0.1, "59 s", "Zarvell")
    assert email.kwargs == {"from_addr": SENDER}
    assert o.log.names()[-1] == "send_email"
    assert not {"LiveGraph", "update_graph", "keep_alive", "run"} & set(o.log.names())


def test_decimal_amounts_give_decimal_results():
    D = decimal.Decimal
    script = Script(fibonacci=one(1), results=[1, 0, 14], maxima=(0,) * 5 + (D(50), D(50)))
    o = run_extension(script, table="French Roulette Taable", base_unit=D("0.125"),
                      initial_balance=D("100.005"), goal=D("0.2"), max_loss=D("20"))
    assert o.error is None
    # 100.00 (half to even), then -0.12 +0.250, -0.12 +0.06 (zero refund), -0.12 +0.250.
    assert o.record[4:8] == [D("100.00"), D("0.2"), D("100.20"), "Won"]
    assert [type(v) for v in o.record[4:7]] == [D, D, D]
    assert [c.args[3] for c in o.log.calls("find_best_combination")] == [D("0.12")] * 3
    assert all(type(b) is D for b in curve(o)[1])


class Truth:
    """A liveStats that records every truth test."""

    def __init__(self, answers):
        self.answers, self.tests = list(answers), 0

    def __bool__(self):
        self.tests += 1
        return self.answers.pop(0) if self.answers else True


@pytest.mark.parametrize("answers, tests", [([], 5), ([False], 2)])
def test_live_stats_tested_anew_each_time(answers, tests):
    # Two bets: before the loop, after each bet, after the loop, before `run`.
    script = Script(fibonacci=one(1), can_bet=[True, False, True, True, True],
                    closed=[False, True, True], results=[1, 1])
    ours, theirs = Truth(answers), Truth(answers)
    o = run_extension(script, goal=2, live_stats=ours)
    expected = run_reference(script, goal=2, live_stats=theirs)
    assert o.key() == expected.key()
    assert ours.tests == theirs.tests == tests
    if answers:  # a graph asked for after the loop began was never opened
        assert isinstance(o.error, UnboundLocalError)


def test_names_are_looked_up_at_each_use():
    # The host swaps the clock and itself for new ones while the run plays.
    script = Script(fibonacci=one(1), can_bet=[True, True], closed=[True], results=[1])
    env, later = make_env(script), make_env(Script())
    swap = env.Corvane.result_check

    def result_check(casino, table, which):
        Zarvell.Corvane, Zarvell.time = later.Corvane, later.time
        return swap(casino, table, which)

    env.Corvane.result_check = result_check
    with pytest.MonkeyPatch.context() as mp:
        for name in ("Corvane", "Plotvane", "time", "datetime"):
            mp.setattr(Zarvell, name, getattr(env, name))
        Zarvell.Zarvell_Strategy(CASINO, "T", CURRENCY, 1, 100, 1, 30, None, "a@b", VERSION, False)
    # Only the datetime class stayed where it was.
    assert env.log.names()[-4:] == ["result_check", "datetime.now", "datetime.date", "datetime.strftime"]
    assert later.log.names() == ["time.time", "format_time", "save_balance", "save_balance",
                                 "save_data", "send_email"]
