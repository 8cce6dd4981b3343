"""Other ways to play the same run, an evening of runs and a bankroll, against the theory that
answers them in closed form: gambler's ruin for flat stakes, the bold-play functional equation, and
the table's edge on every unit staked."""

import math
import random
from fractions import Fraction

import pytest

from zarvell_lab import alternatives as alt
from zarvell_lab import analysis
from zarvell_lab.cli import build_parser
from zarvell_lab.commands.common import open_session
from zarvell_lab.host.catalogue import Catalogue
from zarvell_lab.host.table_rules import TableRules
from support.catalogues import OWN_CATALOGUE

FRENCH = ("Aldermere Casino", "French Roulette Taable", "EUR")  # zero gives half a red stake back
EUROPEAN = ("Aldermere Casino", "European Roulette", "EUR")       # no refund
P, Q = 18 / 37, 19 / 37


@pytest.fixture
def host(tmp_path):
    open_session(build_parser().parse_args(["compare", "--data-dir", str(tmp_path / "data")]))


def ruin(i: int, n: int):
    """Gambler's ruin with even-money stakes from i units, to n units or to 0: the chance of n and
    the expected spins."""
    r = Q / P
    chance = (1 - r**i) / (1 - r**n)
    return chance, i / (Q - P) - n / (Q - P) * chance


@pytest.mark.parametrize("stake, balance, goal, max_loss", [
    (1, 100, 20, 50), (5, 100, 20, 50), (10, 100, 20, 50), (2, 60, 10, 30), (20, 100, 100, 100),
])
def test_flat_red_without_a_refund_is_the_gamblers_ruin(host, stake, balance, goal, max_loss):
    row = alt.flat_red(alt.table_of(*EUROPEAN), balance, goal, max_loss, stake)
    chance, spins = ruin(max_loss // stake, (goal + max_loss) // stake)
    assert row["chance_goal"] == pytest.approx(100 * chance, abs=1e-9)
    assert row["expected_spins"] == pytest.approx(spins, rel=1e-10)
    assert row["expected_money_change"] == pytest.approx(stake * ((goal + max_loss) // stake * chance
                                                                  - max_loss // stake), abs=1e-9)
    assert row["chance_down"] + row["chance_goal"] == pytest.approx(100)  # it ends at the floor or the goal


def bold_value(x: Fraction, p: Fraction) -> Fraction:
    """The bold-play chance from x of the way from the floor to the goal: f(x) = p f(2x) below 1/2,
    p + (1 - p) f(2x - 1) above, f(0) = 0, f(1) = 1, solved over the orbit of x exactly."""
    orbit, at = [], x
    while at not in orbit and at not in (0, 1):
        orbit.append(at)
        at = 2 * at if at < Fraction(1, 2) else 2 * at - 1
    # f(orbit[k]) = a_k + b_k f(end); the end is 0, 1 or the cycle's start.
    a, b = Fraction(0), Fraction(1)
    for point in reversed(orbit):
        a, b = (p * a, p * b) if point < Fraction(1, 2) else (p + (1 - p) * a, (1 - p) * b)
    if at in (0, 1):
        return a + b * at
    # The orbit came back to orbit[j]: solve f(orbit[j]) = a_j + b_j f(orbit[j]), then go back up.
    j = orbit.index(at)
    aj, bj = Fraction(0), Fraction(1)
    for point in reversed(orbit[j:]):
        aj, bj = (p * aj, p * bj) if point < Fraction(1, 2) else (p + (1 - p) * aj, (1 - p) * bj)
    cycle = aj / (1 - bj)
    value = cycle
    for point in reversed(orbit[:j]):
        value = p * value if point < Fraction(1, 2) else p + (1 - p) * value
    return value


@pytest.mark.parametrize("balance, goal, max_loss", [
    (100, 20, 50),    # 5/7 of the way: a cycle of three
    (100, 30, 40),    # 4/7
    (100, 50, 50),    # the middle: one spin
    (100, 60, 20),    # a quarter: two wins in a row
    (100, 30, 90),    # 3/4
])
def test_bold_red_without_a_refund_solves_the_bold_play_equation(host, balance, goal, max_loss):
    row = alt.bold_red(alt.table_of(*EUROPEAN), balance, goal, max_loss)
    expected = bold_value(Fraction(max_loss, goal + max_loss), Fraction(18, 37))
    assert row["chance_goal"] == pytest.approx(100 * float(expected), abs=1e-10)
    # Bold play ends at the goal or with nothing left above the floor.
    assert {c for c, _ in row["money_changes"]} <= {goal, -max_loss}


@pytest.mark.parametrize("where", [FRENCH, EUROPEAN])
def test_every_way_of_playing_loses_the_edge_on_every_unit_staked(host, where):
    answer = analysis.alternatives(*where, 100, 20, 50, flat_stakes=[0.5, 1, 2.5, 5, 10])
    edge = float(Catalogue.builtin().table(*where[:2]).rules.edge("red"))
    assert len(answer["alternatives"]) == 6 and not answer["skipped_alternatives"]
    for row in answer["alternatives"]:
        assert row["expected_money_change"] == pytest.approx(-edge * row["expected_staked"], rel=1e-9)
        assert sum(row["spread"][k] for k in alt.SPREAD_KEYS) == pytest.approx(100)
        night = analysis.evening(row, 4)
        mean = math.fsum(v * p for v, p in night["distribution"])
        assert mean == pytest.approx(-edge * night["expected_staked"], rel=1e-9)
    if where == EUROPEAN:  # every bet keeps 1/37 there, dozens as well
        best = answer["best_play"]
        assert best["expected_money_change"] == pytest.approx(-edge * best["expected_staked"], rel=1e-9)


@pytest.mark.parametrize("where", [FRENCH, EUROPEAN])
def test_the_best_any_play_can_do_is_at_least_every_other_way(host, where):
    answer = analysis.compare(*where, 100, 20, 50, flat_stakes=[0.5, 1, 2, 5, 10, 25])
    best = answer["best_chance_of_goal"]
    others = answer["candidates"] + answer["alternatives"]
    assert len(others) >= 8
    assert all(best >= r["chance_goal"] - 1e-9 for r in others)
    assert sum(best_row["chance_goal"] == best for best_row in [answer["best_play"]]) == 1
    assert answer["best_play"]["plays"] and answer["best_play"]["how_it_plays"].startswith("at 100.00 it stakes")


@pytest.mark.parametrize("gain, said", [(7.2e-07, "less than 0.01 points more often"),
                                         (0.004, "less than 0.01 points more often"),
                                         (1.234, "1.23 points more often")])
def test_the_best_plays_gain_over_bold_red_is_said_in_points_a_player_reads(gain, said):
    bold = {"chance_goal": 70.0, "plays": [{"money": 100.0, "stake": 20.0, "bet": "red"}]}
    best = {"chance_goal": 70.0 + gain, "plays": [{"money": 100.0, "stake": 20.0, "bet": "red"},
                                                  {"money": 50.5, "stake": 0.5, "bet": "dozen"}]}
    sentence = alt.how_it_plays(best, bold, 100)
    assert sentence.endswith(f"which reach the goal {said} than bold red") and "e-" not in sentence


@pytest.mark.parametrize("balance, goal, max_loss", [(100, 50, 50), (100, 60, 20), (100, 20, 50)])
def test_with_red_alone_bold_play_is_the_best(host, balance, goal, max_loss):
    # Red and black without a refund: no play beats bold play.
    table = alt.table_of(*EUROPEAN)
    best = alt.best_play(table, balance, goal, max_loss, bets="red")
    bold = alt.bold_red(table, balance, goal, max_loss)
    assert best["chance_goal"] == pytest.approx(bold["chance_goal"], abs=1e-10)
    assert alt.best_play(table, balance, goal, max_loss)["chance_goal"] >= bold["chance_goal"] - 1e-10


def moments(distribution):
    mean = math.fsum(v * p for v, p in distribution)
    return mean, math.fsum((v - mean) ** 2 * p for v, p in distribution)


@pytest.fixture
def demo_rows(host):
    answer = analysis.compare(*FRENCH, 100, 20, 50)
    return answer["candidates"] + answer["alternatives"]


def test_an_evening_adds_up_runs_exactly(demo_rows):
    for row in demo_rows:
        one = [(c, p) for c, p in row["money_changes"]]
        first = analysis.evening(row, 1)["distribution"]
        assert [round(v, 2) for v, _ in first] == [round(c, 2) for c, p in one if p > 0]
        assert [p for _, p in first] == pytest.approx([p for _, p in one if p > 0], rel=1e-12)
        mean, variance = moments(one)
        for runs in (3, 10):
            night = analysis.evening(row, runs)
            got_mean, got_variance = moments(night["distribution"])
            assert got_mean == pytest.approx(runs * mean, rel=1e-9)
            assert night["expected_money_change"] == pytest.approx(runs * row["expected_money_change"], rel=1e-12)
            assert got_variance == pytest.approx(runs * variance, rel=1e-9)
            assert night["chance_up"] + night["chance_even"] + night["chance_down"] == pytest.approx(100)
            q = night["quantiles"]
            assert q["5"] <= q["50"] <= q["95"] and night["expected_time"] == pytest.approx(runs * row["expected_time"])


def test_an_evening_of_single_spins_is_the_binomial(host):
    row = dict(money_changes=[[1.0, P], [-1.0, Q]], expected_money_change=P - Q, expected_time=30.0,
               expected_staked=1.0)
    night = analysis.evening(row, 9)
    binomial = [(2 * k - 9.0, math.comb(9, k) * P**k * Q**(9 - k)) for k in range(10)]
    assert [v for v, _ in night["distribution"]] == [v for v, _ in binomial]
    assert [p for _, p in night["distribution"]] == pytest.approx([p for _, p in binomial], rel=1e-12)
    assert night["chance_up"] == pytest.approx(100 * sum(p for v, p in binomial if v > 0))


def play_flat_evening(rng, stake, balance, goal, max_loss, runs) -> float:
    """An evening of flat red at the refunding table, spun by hand, in cents."""
    total = 0
    for _ in range(runs):
        money, floor, target = 100 * balance, 100 * (balance - max_loss), 100 * (balance + goal)
        while money < target and money - stake >= floor:
            number = rng.randrange(37)
            money += stake if number in {1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36} \
                else -stake + (stake // 2 if number == 0 else 0)
        total += money - 100 * balance
    return total / 100


@pytest.mark.parametrize("seed", [1, 2])
def test_played_evenings_agree_with_the_exact_one(host, seed):
    row = alt.flat_red(alt.table_of(*FRENCH), 100, 20, 50, 5)
    night = analysis.evening(row, 3)
    rng = random.Random(seed)
    sums = [play_flat_evening(rng, 500, 100, 20, 50, 3) for _ in range(3000)]
    mean, variance = moments(night["distribution"])
    assert abs(sum(sums) / len(sums) - mean) < 4 * math.sqrt(variance / len(sums))
    up = night["chance_up"] / 100
    assert abs(sum(s > 0 for s in sums) / len(sums) - up) < 4 * math.sqrt(up * (1 - up) / len(sums))


@pytest.mark.parametrize("money, target, stake", [(500, 600, 10), (50, 100, 5), (30, 200, 10)])
def test_a_bankroll_of_single_spins_is_the_gamblers_ruin(host, money, target, stake):
    row = dict(money_changes=[[stake, P], [-stake, Q]], expected_time=30.0)
    got = analysis.bankroll(row, money, target)
    chance, spins = ruin(money // stake, target // stake)
    assert got["chance_target"] == pytest.approx(100 * chance, abs=1e-9)
    assert got["expected_runs"] == pytest.approx(spins, rel=1e-9)
    assert got["expected_time"] == pytest.approx(30 * spins, rel=1e-9)


def test_work_too_long_for_a_players_wait_is_refused_with_the_reason(host):
    row = alt.flat_red(alt.table_of(*FRENCH), 100, 20, 50, 0.5)
    with pytest.raises(alt.TooLarge, match="runs"):
        analysis.evening(row, 5000)
    with pytest.raises(alt.TooLarge, match="states|levels"):
        analysis.bankroll(row, 100_000, 100_100)


def test_a_bankroll_that_cannot_cover_a_run_plays_none(demo_rows):
    row = demo_rows[0]
    assert analysis.bankroll(row, 40, 600)["chance_target"] == 0 == analysis.bankroll(row, 40, 600)["expected_runs"]
    assert analysis.bankroll(row, 600, 600)["chance_target"] == 100


def test_the_spread_of_a_run_names_every_outcome(demo_rows):
    zarvell = demo_rows[0]
    parts = zarvell["spread"]
    assert sum(parts[k] for k in alt.SPREAD_KEYS) == pytest.approx(100)
    assert parts["chance_goal"] == pytest.approx(zarvell["chance_goal"])
    down = parts["chance_down_above_stop"] + parts["chance_stop_loss"]
    assert down == pytest.approx(zarvell["chance_down"])
    # The loss limit stops runs whose money is not down: the two differ.
    assert zarvell["chance_loss_limit"] > down
    assert 0 < parts["average_gain_up"] and 0 < parts["average_loss_down"] <= 50


@pytest.mark.parametrize("stake, reason", [(0.3, "chips"), (3001, "maximum"), (60, "loss limit")])
def test_flat_stakes_the_table_cannot_take_are_skipped_with_the_reason(host, stake, reason):
    answer = analysis.alternatives(*FRENCH, 100, 20, 50, flat_stakes=[stake, 5])
    assert [s["stake"] for s in answer["skipped_alternatives"]] == [stake]
    assert reason in answer["skipped_alternatives"][0]["reason"]
    assert [r["stake"] for r in answer["alternatives"]] == [5, None]


def test_compare_answers_the_three_questions_in_its_json(cli, data):
    shown = cli.json("compare", *data, "--seed", "1", "--no-plot", "--evening", "10", "--bankroll", "500",
                     "--target", "600")
    systems = [(a["system"], a["stake"]) for a in shown["alternatives"]]
    assert systems == [("flat red", 0.5), ("flat red", 1), ("flat red", 2.5), ("flat red", 5), ("bold red", None)]
    for a in shown["alternatives"]:
        assert {"system", "stake", "chances", "chance_goal", "chance_down", "expected_money_change",
                "expected_staked", "expected_time"} <= set(a)
    assert shown["best_chance_of_goal"] >= max(a["chance_goal"] for a in shown["alternatives"] + shown["candidates"])
    for row in shown["candidates"] + shown["alternatives"]:
        night = row["evening"]
        assert {"runs", "chance_up", "chance_even", "chance_down", "expected_money_change", "quantiles"} <= set(night)
        assert night["runs"] == 10 and set(night["quantiles"]) == {"5", "50", "95"}
        assert night["expected_money_change"] == pytest.approx(10 * row["expected_money_change"])
        assert {"chance_target", "expected_runs", "expected_time"} <= set(row["bankroll"])
    assert "Just betting on red does better than base unit 5 on both counts" in shown["verdict"]


def test_compare_prints_the_other_ways_the_evening_and_the_bankroll(cli, data):
    code, out, err = cli("compare", *data, "--seed", "1", "--no-plot", "--flat-stakes", "5,10", "--evening", "3",
                         "--bankroll", "200", "--target", "250")
    assert code == 0, err
    lines = out.splitlines()
    starts = [line.split("  ")[0] for line in lines]
    assert "other ways to play" in starts and "flat 10 on red" in starts and "the best any play can do" in starts
    assert any(line.startswith("an evening of 3 runs") for line in lines)
    assert any(line.startswith("a bankroll of 200, played run after run to 250") for line in lines)
    assert any('"ended down" counts the money' in line for line in lines)


@pytest.mark.parametrize("argv, option", [
    (["--bankroll", "500"], "--target"), (["--target", "600"], "--bankroll"), (["--evening", "0"], "--evening"),
    (["--evening", "many"], "--evening"), (["--bankroll", "-5", "--target", "600"], "--bankroll"),
])
def test_compare_refuses_an_evening_or_bankroll_that_makes_no_sense(cli, data, argv, option):
    code, out, err = cli("compare", *data, "--no-plot", *argv)
    assert code == 2 and option in err and not out


class Stopped(Exception):
    pass


def test_a_cancelled_analysis_ends_each_of_them(host):
    from zarvell_lab import exact

    def stop():
        raise Stopped

    table = alt.table_of(*FRENCH)
    row = alt.flat_red(table, 100, 20, 50, 0.5)
    with exact.cancellable(stop):
        # Each long enough for the check to come round: it runs every few milliseconds.
        for work in (lambda: alt.best_play(table, 300, 60, 150), lambda: analysis.evening(row, 200),
                     lambda: analysis.bankroll(row, 3000, 3200)):
            with pytest.raises(Stopped):
                work()


@pytest.mark.parametrize("base_unit", [5, 2.5])
def test_how_long_a_zarvell_run_lasts_adds_up_to_its_expected_spins(host, base_unit):
    # The chances of lasting more than k spins add up to the expected spins.
    live = analysis.analyse_live(base_unit, 100, 20, 50, *FRENCH[:2])
    tail = [alt.zarvell_longer(base_unit, 100, 20, 50, *FRENCH[:2], spins=k) / 100 for k in range(400)]
    assert tail[0] == 1 and all(later <= earlier + 1e-15 for earlier, later in zip(tail, tail[1:]))
    assert math.fsum(tail) == pytest.approx(live.expected_spins, rel=1e-9)


def test_how_long_a_flat_run_lasts_adds_up_to_its_expected_spins(host, monkeypatch):
    table = alt.table_of(*FRENCH)
    expected = alt.flat_red(table, 100, 20, 50, 5)["expected_spins"]
    tail = []
    for k in range(3000):
        monkeypatch.setattr(table, "long_spins", lambda k=k: k)
        tail.append(alt.flat_red(table, 100, 20, 50, 5)["chance_over_hour"] / 100)
        if tail[-1] < 1e-13:
            break
    assert math.fsum(tail) == pytest.approx(expected, rel=1e-9)


@pytest.mark.parametrize("first_seed", [1, 5000])
def test_evenings_of_zarvell_runs_played_in_a_batch_agree_with_the_exact_one(tmp_path, zarvell, first_seed):
    from zarvell_lab.batch import play_batch
    from zarvell_lab.host import HostSession, use
    from zarvell_lab.host.settings import Settings
    from zarvell_lab.live import LiveRun

    session = use(HostSession(settings=Settings.in_dir(tmp_path / "data", headless=True)))
    row = next(r for r in analysis.compare(*FRENCH, 100, 20, 50, [5])["candidates"])
    night = analysis.evening(row, 3)
    batch = play_batch(zarvell, session, LiveRun(*FRENCH, 5.0, 100.0, 20.0, 50.0, "p@example.org"), 600,
                       first_seed=first_seed)
    changes = [r.ledger - 100 for r in batch.runs]
    sums = [sum(changes[i:i + 3]) for i in range(0, len(changes), 3)]
    mean, variance = moments(night["distribution"])
    assert abs(sum(sums) / len(sums) - mean) < 4 * math.sqrt(variance / len(sums))
    up = night["chance_up"] / 100
    assert abs(sum(s > 0.005 for s in sums) / len(sums) - up) < 4 * math.sqrt(up * (1 - up) / len(sums))


def test_the_flat_stakes_are_the_hosts_candidates_whatever_base_units_are_compared(host):
    answer = analysis.compare(*FRENCH, 100, 20, 50, [1, 2])
    assert [r["stake"] for r in answer["alternatives"]] == [0.5, 1, 2.5, 5, None]
    answer = analysis.compare(*FRENCH, 100, 20, 50, [1, 2], flat_stakes=[10])
    assert [r["stake"] for r in answer["alternatives"]] == [10, None]


@pytest.mark.parametrize("half_back", [True, False])
def test_the_zero_rule_is_the_tables_own_from_its_catalogue_entry(tmp_path, half_back):
    from zarvell_lab.host import catalogue as catalogue_module

    text = (catalogue_module.resources.files(catalogue_module.__package__) / "catalogue.toml").read_text()
    marked = "[casinos.\"Aldermere Casino\".tables.\"European Roulette\"]\n"
    text = text.replace(marked, marked + f"zero_returns_half_even_money = {str(half_back).lower()}\n")
    (tmp_path / "catalogue.toml").write_text(text)
    open_session(build_parser().parse_args(["compare", "--data-dir", str(tmp_path / "data"), "--catalogue",
                                            str(tmp_path / "catalogue.toml")]))
    answer = analysis.alternatives(*EUROPEAN, 100, 20, 50, flat_stakes=[1, 5])
    edge = 1 / 74 if half_back else 1 / 37
    for row in answer["alternatives"]:
        assert row["expected_money_change"] == pytest.approx(-edge * row["expected_staked"], rel=1e-9)


@pytest.fixture
def own_host(tmp_path):
    path = tmp_path / "own.toml"
    path.write_text(OWN_CATALOGUE, encoding="utf-8")
    open_session(build_parser().parse_args(["compare", "--data-dir", str(tmp_path / "data"),
                                            "--catalogue", str(path)]))


@pytest.mark.parametrize("table, half_back", [("Partage Table", True), ("Plain Table", False)])
def test_the_other_ways_at_a_table_of_ones_own_catalogue_keep_the_edge_of_the_tables_rule(own_host, table,
                                                                                          half_back):
    answer = analysis.alternatives("Aldermere Casino", table, "EUR", 100, 20, 50, flat_stakes=[1, 5])
    edge = float(TableRules(half_back_on_zero=half_back).edge("red"))
    assert not answer["skipped_alternatives"]
    for row in answer["alternatives"]:
        if row["system"] in (alt.FLAT, alt.BOLD):
            assert row["expected_money_change"] == pytest.approx(-edge * row["expected_staked"], rel=1e-9)
            night = analysis.evening(row, 4)
            assert math.fsum(v * p for v, p in night["distribution"]) == pytest.approx(
                -edge * night["expected_staked"], rel=1e-9)


@pytest.mark.parametrize("table", ["Partage Table", "Plain Table"])
def test_how_long_a_zarvell_run_lasts_follows_its_balance_whatever_the_tables_rule(own_host, table):
    # The run's length is the strategy's: its balance knows neither name, so neither table gives it half back.
    live = analysis.analyse_live(5, 100, 20, 50, "Aldermere Casino", table)
    tail = [alt.zarvell_longer(5, 100, 20, 50, "Aldermere Casino", table, spins=k) / 100 for k in range(300)]
    assert math.fsum(tail) == pytest.approx(live.expected_spins, rel=1e-9)
    plain = analysis.analyse_live(5, 100, 20, 50, "Aldermere Casino", "Plain Table")
    assert live.expected_spins == pytest.approx(plain.expected_spins, rel=1e-12)
