"""What the pictures hold: titles, the goal and loss-floor lines, axes, a legend clear of the curve."""

import argparse

import pytest

from zarvell_lab.commands import distribution, exact, runs
from zarvell_lab.host import Settings, VirtualClock, configure
from zarvell_lab.live import LiveRun, play

pytest.importorskip("matplotlib")
RUN = LiveRun("Harrowgate Lounge", "Speed Roulette", "GBP", 0.5, 60.0, 15.0, 30.0, "lab@example.net",
              live_stats=True)


def lines_by_label(ax) -> dict:
    return {line.get_label(): line for line in ax.get_lines()}


def assert_curve_axes(ax, title_parts, currency="GBP"):
    for part in title_parts:
        assert part in ax.get_title()
    assert ax.get_ylabel() == f"balance ({currency})" and ax.get_xlabel() == "spin"
    lines = lines_by_label(ax)
    assert set(lines["goal 75.00"].get_ydata()) == {75.0}
    assert set(lines["loss floor 30.00"].get_ydata()) == {30.0}
    assert set(lines["start 60.00"].get_ydata()) == {60.0}
    # The legend stands right of the plotting area, so it covers no point of the curve.
    renderer = ax.figure.canvas.get_renderer()
    ax.figure.canvas.draw()
    assert ax.get_legend().get_window_extent(renderer).x0 >= ax.get_window_extent(renderer).x1


@pytest.fixture
def played(zarvell, tmp_path):
    session = configure(settings=Settings.in_dir(tmp_path, headless=True), clock=VirtualClock(), seed=5)
    return session, play(zarvell, session, RUN)


def test_the_live_graph_names_the_table_and_draws_goal_and_floor(played):
    session, outcome = played
    ax = session.live_graph.axes.ax
    assert_curve_axes(ax, ["Live Stats: zarvell", "Harrowgate Lounge, Speed Roulette", "base unit 0.5 GBP"])
    spins, balances = session.records.curve(outcome.run_id)
    assert list(lines_by_label(ax)["balance"].get_ydata()) == balances


def test_a_stored_curve_is_drawn_the_same_way(played):
    session, outcome = played
    record = session.records.run(outcome.run_id)
    fig = runs.curve_figure(record, *session.records.curve(outcome.run_id))
    assert_curve_axes(fig.axes[0], [f"run {outcome.run_id}: {record['result']}", "Speed Roulette",
                                    "base unit 0.5 GBP"])


def test_exact_draws_a_cut_point_as_its_interval(tmp_path):
    args = argparse.Namespace(base_unit=1.0, initial_balance=100.0, goal=20.0, max_loss=50.0, casino="Aldermere Casino",
                              table="French Roulette Taable", currency="EUR")
    solved = dict(percent=60.0, low=60.0, high=60.0, resolved=True)
    cut = dict(percent=0.0, low=0.0, high=97.0, resolved=False)
    rows = [dict(base_unit=0.5, exact=solved), dict(base_unit=0.01, exact=cut), dict(base_unit=1.0, exact=solved)]
    ax = exact.figure("base_unit", rows, args).axes[0]
    assert list(lines_by_label(ax)["simulator, exact"].get_xdata()) == [0.5, 1.0]  # no point at the cut's lower bound
    (bounds,) = ax.collections
    assert [seg.tolist() for seg in bounds.get_segments()] == [[[0.01, 0.0], [0.01, 97.0]]]
    assert "Aldermere Casino, French Roulette Taable" in ax.get_title()
    assert ax.get_xlabel() == "base unit (EUR)"


DEMO = argparse.Namespace(base_unit=1.0, initial_balance=100.0, goal=20.0, max_loss=50.0, casino="Aldermere Casino",
                          table="French Roulette Taable", currency="EUR", max_step=exact.DEFAULT_MAX_STEP,
                          max_states=exact.DEFAULT_MAX_STATES)


@pytest.fixture
def demo_session(tmp_path):
    """The host session the analysis reads the table's maxima from."""
    return configure(settings=Settings.in_dir(tmp_path, headless=True))


def test_exact_draws_live_and_simulated_chances_in_one_chart():
    rows = [dict(base_unit=unit, simulator_estimate=est, exact=dict(percent=sim, low=sim, high=sim, resolved=True),
                 live=dict(percent=live, low=live, high=live, resolved=True))
            for unit, est, sim, live in [(0.5, 57.0, 56.97, 42.1), (1.0, 59.9, 59.76, 41.05)]]
    ax = exact.figure("base_unit", rows, DEMO).axes[0]
    lines = lines_by_label(ax)
    assert list(lines["live at the table, exact"].get_ydata()) == [42.1, 41.05]
    assert list(lines["simulator, exact"].get_ydata()) == [56.97, 59.76]
    assert list(lines["simulator estimate (10000 runs)"].get_ydata()) == [57.0, 59.9]
    assert ax.get_title().startswith("Win probability by base unit, live and simulated")


def test_the_distribution_shows_each_final_balance_as_a_bar_and_marks_the_expected_profit(demo_session):
    values = distribution.distribution(DEMO)
    fig = distribution.distribution_figure(values, DEMO)
    money_ax, live_ax, simulated_ax = fig.axes
    assert money_ax.get_title() == "Your money at the table: goal 41.09 %, down 39.76 %"
    assert [bar.get_x() + bar.get_width() / 2 for bar in money_ax.patches] == pytest.approx(
        [100 + c for c, _ in values["live"]["money_changes"]])
    assert sum(bar.get_height() for bar in money_ax.patches) == pytest.approx(100.0)
    assert list(lines_by_label(money_ax)["on average: -1.84"].get_xdata()) == pytest.approx([98.156] * 2, abs=1e-3)
    assert live_ax.get_title() == "The strategy's record at French Roulette Taable: won 41.05 %"
    assert simulated_ax.get_title() == "Simulator: won 59.76 %"
    for ax, key, profit in ((live_ax, "live", "-12.90"), (simulated_ax, "exact", "-3.13")):
        bars = ax.patches
        assert [bar.get_x() + bar.get_width() / 2 for bar in bars] == pytest.approx(
            [b for b, _ in values[key]["balances"]])
        assert sum(bar.get_height() for bar in bars) == pytest.approx(100.0)
        mean = lines_by_label(ax)[f"mean final balance: expected profit {profit}"]
        assert list(mean.get_xdata()) == pytest.approx([100.0 + values[key]["expected_profit"]] * 2)
    assert "base unit 1, balance 100, goal 20, max loss 50" in fig._suptitle.get_text()


def test_the_distribution_titles_stand_clear_of_each_other(demo_session):
    fig = distribution.distribution_figure(distribution.distribution(DEMO), DEMO)
    fig.canvas.draw()
    renderer = fig.canvas.get_renderer()
    boxes = [ax.title.get_window_extent(renderer) for ax in fig.axes] + [fig._suptitle.get_window_extent(renderer)]
    figure_box = fig.bbox
    assert all(figure_box.x0 <= box.x0 and box.x1 <= figure_box.x1 for box in boxes)
    assert not [(a, b) for i, a in enumerate(boxes) for b in boxes[i + 1:] if a.overlaps(b)]


def _compare_result(demo_session):
    from zarvell_lab import analysis

    result = analysis.compare("Aldermere Casino", "French Roulette Taable", "EUR", 100, 20, 50,
                              goals=[10, 20, 40], max_losses=[25, 50])
    # The module's choice on another row than the answer's, as at the demo's amounts.
    result["candidates"][1]["module_choice"] = True
    return result


def test_the_compare_chart_orders_and_colours_its_bars_as_the_page_does(demo_session):
    from matplotlib.colors import to_hex

    from zarvell_lab import analysis, colours
    from zarvell_lab.commands import compare

    result = _compare_result(demo_session)
    ways = analysis.ways_to_play(result)
    rows = [analysis.way_row(result, w) for w in ways]
    ax = compare.figure(result).axes[0]
    # The answer's order (the page's bars too): the base units, the answer first and alone in its
    # colour, then the other ways to play the same run.
    assert [t.get_text().removesuffix(" *") for t in ax.get_xticklabels()] == [w["short"] for w in ways]
    assert [w["short"] for w in ways] == ["5", "2.5", "1", "0.5", "flat 0.5", "flat 1", "flat 2.5", "flat 5",
                                          "bold red", "best play"]
    assert [t.get_text() for t in ax.get_xticklabels()][1] == "2.5 *"  # the module's choice, marked
    assert [bar.get_height() for bar in ax.patches] == pytest.approx([r["expected_money_change"] for r in rows])
    assert [to_hex(bar.get_facecolor()) for bar in ax.patches] == [colours.ANSWER] + [colours.OTHER] * (len(rows) - 1)


def test_the_compare_heat_map_writes_the_money_in_each_cell_on_the_pages_colour_scale(demo_session):
    from matplotlib.colors import to_hex

    from zarvell_lab import colours
    from zarvell_lab.commands import compare

    result = _compare_result(demo_session)
    (heat,) = [ax for ax in compare.figure(result).axes if ax.get_xlabel() == "goal"]
    best = {(c["goal"], c["max_loss"]): c["best"] for c in result["grid"]}
    texts = [t.get_text() for t in heat.texts]
    assert sorted(texts) == sorted(f"{b['expected_money_change']:+.2f}\n{b['chance_goal']:.0f} %"
                                   for b in best.values())
    assert not any("base unit" in t for t in texts)
    assert "base unit 5 in every cell" in heat.get_title()
    (image,) = heat.get_images()
    scale = colours.as_dict()["money_scale"]
    assert [to_hex(image.cmap(position)) for position, _ in scale] == [colour for _, colour in scale]
    assert (image.norm.vmin, image.norm.vmax) == colours.money_range(
        [b["expected_money_change"] for b in best.values()])
