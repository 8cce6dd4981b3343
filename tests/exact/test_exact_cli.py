import json
import re

import pytest

from zarvell_lab.cli import main
from zarvell_lab.commands.exact import beside_search, best_text, candidates_text
from zarvell_lab.exact import win_probability
from support.multiplier import fibonacci


@pytest.fixture(autouse=True)
def isolated_host(tmp_path, monkeypatch):
    monkeypatch.setenv("XDG_CONFIG_HOME", str(tmp_path / "config"))
    monkeypatch.setenv("ZARVELL_LAB_HOME", str(tmp_path / "home"))
    monkeypatch.delenv("ZARVELL_LAB_SETTINGS", raising=False)
    yield
    from zarvell_lab.host import use
    use(None)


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
    assert re.search(r"^exact probability +59.7592 %$", out, re.M) and "exact value inside the 95 % interval" in out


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
