import json
import re

import pytest

from zarvell_lab.cli import main
from zarvell_lab.commands import exact as exact_cmd
from zarvell_lab.commands.exact import beside_search, best_text, candidates_text
from zarvell_lab.exact import win_probability
from support.fixtures import isolated_host  # noqa: F401  (the fixture of this module)
from support.fibonacci_host import zarvell  # noqa: F401  (the fixture of this module)
from support.multiplier import fibonacci


@pytest.mark.parametrize("candidate, initial_balance, goal, max_loss", [
    (10, 100, 10, 50),         # equal to the goal
    (100, 100, 200, 200),      # equal to the balance
    (50, 100, 100, 50),        # equal to the loss limit
    (10, 100, 50, 9.999),      # compared unrounded
    (10.001, 100, 10, 50),
    (0, 100, 10, 50),          # never ends a run
    (-0.5, 100, 10, 50),
    (0.01, 100.0, 0.01, 0.01),
])
def test_the_lab_calls_eligible_what_the_search_estimates(zarvell, monkeypatch, capsys, candidate, initial_balance,
                                                          goal, max_loss):
    runs = []
    zarvell.Corvane.get_base_units = lambda casino, table, currency: [candidate]
    monkeypatch.setattr(zarvell, "Zarvell_Simulator", lambda *amounts: runs.append(amounts) or "yes")
    zarvell.Zarvell_Optimal_Base_Unit("c", "t", "EUR", initial_balance, goal, max_loss)
    assert exact_cmd.eligible(candidate, initial_balance, goal, max_loss) == bool(runs)


def run_cli(capsys, *argv):
    code = main([*argv])
    out, err = capsys.readouterr()
    return code, out, err


@pytest.mark.parametrize("grid, varied, values", [
    (["--base-units", "0.5,1,2.5"], "base_unit", [0.5, 1.0, 2.5]),
    (["--goals", "5:15:5"], "goal", [5.0, 10.0, 15.0]),
    ([], "base_unit", [0.5, 1.0, 2.5, 5.0]),  # the host's candidates for the default table
])
def test_exact_prints_the_grid_and_plots_it(capsys, tmp_path, grid, varied, values):
    png = tmp_path / "grid.png"
    code, out, _ = run_cli(capsys, "exact", "--data-dir", str(tmp_path), *grid, "-o", str(png), "--json")
    result = json.loads(out)
    rows = result["rows"]
    assert code == 0 and result["varied"] == varied and [r[varied] for r in rows] == values
    assert result["plot"] == str(png)
    for r in rows:
        expected = win_probability(r["base_unit"], r["initial_balance"], r["goal"], r["max_loss"], fibonacci)
        assert r["exact"]["resolved"] and r["exact"]["percent"] == expected.percent
    assert png.read_bytes().startswith(b"\x89PNG")

    code, out, _ = run_cli(capsys, "exact", "--data-dir", str(tmp_path), *grid, "--no-plot")
    lines = out.splitlines()
    assert code == 0 and lines[0].split()[:2] == ["base", "unit"] and len(lines) == 1 + len(values)


@pytest.mark.parametrize("grid", ["1:0:1", "0.1:1:0", "a,b", "0.001:10:0.001"])
def test_bad_grids_are_usage_errors(capsys, tmp_path, grid):
    with pytest.raises(SystemExit) as exit_:
        main(["exact", "--data-dir", str(tmp_path), "--base-units", grid, "--no-plot"])
    assert exit_.value.code == 2 and "--base-units" in capsys.readouterr().err


@pytest.mark.parametrize(("grid", "message"), [
    (["--base-units", "0,1"], "--base-units must be greater than 0, not 0"),
    (["--base-units", "1,200"], "--base-units 200 is more than the balance 100"),
    (["--goals", "-5,0,5"], "--goals must be greater than 0, not -5"),
])
def test_grid_points_that_cannot_be_played_are_refused(capsys, tmp_path, grid, message):
    code, out, err = run_cli(capsys, "exact", "--data-dir", str(tmp_path), *grid, "--no-plot")
    assert (code, out) == (2, "") and err == f"zarvell-lab exact: error: {message}\n"


def test_estimate_shows_the_exact_probability_beside_it(zarvell, capsys, tmp_path):
    code, out, _ = run_cli(capsys, "estimate", "--data-dir", str(tmp_path), "--seed", "5", "--json")
    result = json.loads(out)
    exact = win_probability(1.0, 100.0, 20.0, 50.0, fibonacci)
    assert code == 0 and result["exact"]["percent"] == exact.percent
    assert result["consistency"]["inside"] and result["consistency"]["p_value"] > 1e-6

    code, out, _ = run_cli(capsys, "estimate", "--data-dir", str(tmp_path), "--seed", "5")
    assert re.search(r"^what the host shows +59.76 %$", out, re.M)
    assert re.search(r"^money change at the table +-1.84 per run$", out, re.M)
    assert re.search(r"^chance of reaching the goal +41.09 %$", out, re.M)
    assert re.search(r"^the strategy's record +-12.90$", out, re.M)
    assert re.search(r"^the simulator's expected profit +-3.13$", out, re.M)
    code, out, _ = run_cli(capsys, "estimate", "--data-dir", str(tmp_path), "--seed", "5", "--verbose")
    assert "exact value inside the estimate's 95 % interval" in out
    assert re.search(r"^chance of Won \(live, exact\) +41.0533 %$", out, re.M)


@pytest.mark.parametrize("argv", [["estimate", "--base-unit", "0.3"], ["exact", "--base-units", "0.3,1", "--no-plot"]])
def test_no_live_chance_for_a_base_unit_the_chips_cannot_make(capsys, tmp_path, argv):
    code, out, _ = run_cli(capsys, *argv, "--data-dir", str(tmp_path), "--seed", "5", "--no-estimates"
                           if argv[0] == "exact" else "--quiet", "--json")
    shown = json.loads(out)
    first = shown["rows"][0] if argv[0] == "exact" else shown
    assert code == 0 and first.get("live") is None
    assert "cannot be staked at French Roulette Taable" in first["live_note"]
    assert first["exact"]["percent"] > 0  # the simulator's question has an answer all the same
    if argv[0] == "exact":
        assert shown["rows"][1]["live"]["percent"] > 0


def test_search_comparison_names_the_exact_best():
    shown = beside_search([0.5, 1, 60, 2.5], 100, 20, 50, chosen=1)
    assert [r["exact"] is None for r in shown["exact_candidates"]] == [False, False, True, False]
    best = shown["exact_best"]
    assert (best["base_unit"], best["agrees"]) == (2.5, False)
    assert "the estimate chose 1, which is not the exact best" in best_text(best)
    assert "60: not eligible" in candidates_text(shown["exact_candidates"])
    assert beside_search([0.5, 1, 60, 2.5], 100, 20, 50, chosen=2.5)["exact_best"]["agrees"]


def test_optimal_shows_every_candidate(zarvell, monkeypatch, capsys, tmp_path):
    from zarvell_lab.host import corvane

    monkeypatch.setattr(zarvell, "Corvane", corvane)  # the search asks the host for its candidates
    code, out, _ = run_cli(capsys, "optimal", "--data-dir", str(tmp_path), "--seed", "5", "--json")
    result = json.loads(out)
    assert code == 0 and [r["base_unit"] for r in result["exact_candidates"]] == result["candidates"]
    assert result["exact_best"]["chosen"] == result["base_unit"]


@pytest.mark.parametrize("rank, key", [("estimate", lambda r: r["simulator_estimate"]),
                                       ("money", lambda r: r["live"]["expected_money_change"]),
                                       ("live", lambda r: r["live"]["percent"]),
                                       ("profit", lambda r: r["live"]["expected_profit"])])
def test_optimal_ranks_its_candidates_and_keeps_the_module_choice(zarvell, monkeypatch, capsys, tmp_path, rank, key):
    from zarvell_lab.host import corvane

    monkeypatch.setattr(zarvell, "Corvane", corvane)
    code, out, _ = run_cli(capsys, "optimal", "--data-dir", str(tmp_path), "--seed", "5", "--rank", rank, "--json")
    result = json.loads(out)
    rows = result["exact_candidates"]
    # The search's own estimate of each candidate: its choice is the best of them.
    assert max(rows, key=lambda r: r["simulator_estimate"])["base_unit"] == result["base_unit"]
    assert next(r["simulator_estimate"] for r in rows if r["base_unit"] == result["base_unit"]) == result["simulator_estimate"]
    best = result["ranked_best"]
    assert best["by"] == rank and best["base_unit"] == max(rows, key=key)["base_unit"]
    assert best["chosen"] == result["base_unit"]

    code, out, _ = run_cli(capsys, "optimal", "--data-dir", str(tmp_path), "--seed", "5", "--rank", rank)
    table = out.split("candidates by ", 1)[1].splitlines()[2:]
    assert [float(line.split()[0]) for line in table] == [r["base_unit"] for r in sorted(rows, key=key, reverse=True)]
    assert re.search(rf"^the module's choice: base unit {result['base_unit']:g},", out, re.M)
    assert next(line for line in table if line.startswith(f"{result['base_unit']:g} *"))


def test_exact_shows_each_point_live_and_simulated_and_ranks_them(capsys, tmp_path):
    code, out, _ = run_cli(capsys, "exact", "--data-dir", str(tmp_path), "--no-plot", "--no-estimates", "--json",
                           "--rank", "live")
    rows = json.loads(out)["rows"]
    assert code == 0 and [r["base_unit"] for r in rows] == [2.5, 0.5, 1.0, 5.0]
    demo = rows[2]
    assert (round(demo["live"]["percent"], 4), round(demo["live"]["expected_profit"], 2)) == (41.0533, -12.90)
    assert all(r["simulator_estimate"] is None and sum(r["live"]["chances"].values()) == pytest.approx(100) for r in rows)

    code, out, _ = run_cli(capsys, "exact", "--data-dir", str(tmp_path), "--base-units", "1", "--no-plot",
                           "--seed", "5", "--estimates")
    header, row = out.splitlines()
    assert "what the host shows, estimated" in header and "money change at the table" in header
    assert "41.05 %" in row and "-1.84" in row and "-12.90" in row and "-3.13" in row


def test_exact_distribution_lists_the_final_balances_with_their_chances(capsys, tmp_path):
    png = tmp_path / "dist.png"
    code, out, _ = run_cli(capsys, "exact", "--data-dir", str(tmp_path), "--distribution", "-o", str(png), "--json")
    shown = json.loads(out)
    assert code == 0 and shown["plot"] == str(png) and png.read_bytes().startswith(b"\x89PNG")
    for key in ("live", "exact"):
        balances = shown[key]["balances"]
        assert sum(c for _, c in balances) == pytest.approx(1)
        assert sum(b * c for b, c in balances) - 100 == pytest.approx(shown[key]["expected_profit"])
    assert {b for b, _ in shown["exact"]["balances"]} < {b for b, _ in shown["live"]["balances"]}  # the refund's halves

    changes = shown["live"]["money_changes"]
    assert sum(c for _, c in changes) == pytest.approx(1)
    assert sum(m * c for m, c in changes) == pytest.approx(shown["live"]["expected_money_change"])

    code, out, _ = run_cli(capsys, "exact", "--data-dir", str(tmp_path), "--distribution", "--no-plot")
    assert re.search(r"^the strategy's record +-12.90$", out, re.M)
    assert re.search(r"^money change at the table +-1.84 per run$", out, re.M)
    assert re.search(r"^120.00 +\d+\.\d{4} % +\d+\.\d{4} % +35\.\d{4} %$", out, re.M)
