"""What the pictures hold: titles, the goal and loss-floor lines, axes, a legend clear of the curve."""

import argparse

import pytest

from zarvell_lab.commands import exact, runs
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
    assert list(lines_by_label(ax)["exact"].get_xdata()) == [0.5, 1.0]  # no point at the cut's lower bound
    (bounds,) = ax.collections
    assert [seg.tolist() for seg in bounds.get_segments()] == [[[0.01, 0.0], [0.01, 97.0]]]
    assert "Aldermere Casino, French Roulette Taable" in ax.get_title()
    assert ax.get_xlabel() == "base unit (EUR)"
