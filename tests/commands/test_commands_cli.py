import json

import pytest

from zarvell_lab.cli import main
from zarvell_lab.host.sample_ui import copy_sample_ui
from zarvell_lab.host import corvane
from zarvell_lab.stats import percent_interval, wilson_interval
from support.fixtures import session, settings  # noqa: F401  (the fixtures of this module)

HALVARINE_LINE = " " * 44 + '<option value="Halvarine">Halvarine</option> \n'
ZARVELL_LINE = " " * 44 + '<option value="Zarvell">Zarvell</option>\n'


@pytest.mark.parametrize(("successes", "trials", "low", "high"), [
    (5000, 10000, 0.490202, 0.509798),
    (0, 10000, 0.0, 0.000384),
    (10000, 10000, 0.999616, 1.0),
    (1, 10, 0.017876, 0.404150),
])
def test_wilson_interval(successes, trials, low, high):
    assert wilson_interval(successes, trials) == pytest.approx((low, high), abs=1e-6)


def test_percent_interval_is_on_10000_runs():
    assert percent_interval(60.14, 10000) == pytest.approx((59.18, 61.10), abs=0.005)


def run_cli(capsys, *argv):
    code = main(list(argv))
    out, err = capsys.readouterr()
    return code, out, err


def test_runs_lists_and_plots_stored_runs(session, capsys, tmp_path):
    corvane.save_balance([0, 1, 1])
    corvane.save_balance([100.0, 99.0, 101.0])
    corvane.save_data(["06/05/2024", "Aldermere Casino", "Zarvell", 1.0, 100.0, 1.0, 101.0, "Won", "00:01:00"])
    data = ["--data-dir", str(session.settings.data_dir)]

    code, out, _ = run_cli(capsys, "runs", *data, "--json")
    (row,) = json.loads(out)
    assert code == 0 and (row["casino"], row["balance"], row["result"]) == ("Aldermere Casino", 101.0, "Won")

    code, out, _ = run_cli(capsys, "runs", *data)
    assert code == 0 and out.splitlines()[0].split()[:5] == ["id", "date", "saved", "at", "casino"]

    code, out, _ = run_cli(capsys, "runs", *data, "--plot", str(row["id"]), "-o", str(tmp_path / "c.png"))
    assert code == 0 and out.strip() == str(tmp_path / "c.png")
    assert (tmp_path / "c.png").read_bytes().startswith(b"\x89PNG")


@pytest.mark.parametrize(("argv", "message"), [
    (["runs", "--plot", "7"], "no run 7 in"),
    (["runs", "--settings", "missing.toml"], "cannot read settings file missing.toml"),
    (["runs", "--catalogue", "{tmp}/none.toml"], "No such file"),
])
def test_errors_are_one_line_on_stderr(capsys, tmp_path, argv, message):
    code, out, err = run_cli(capsys, *[a.format(tmp=tmp_path) for a in argv])
    assert (code, out) == (1, "")
    assert err.startswith("zarvell-lab: error: ") and err.count("\n") == 1
    assert message in err


def test_usage_errors_exit_with_2(capsys):
    with pytest.raises(SystemExit) as exit_:
        main(["estimate", "--goal", "lots"])
    assert exit_.value.code == 2
    assert "not a number: 'lots'" in capsys.readouterr().err


def test_sample_page_has_the_host_anchor_line(tmp_path):
    copy_sample_ui(tmp_path)
    lines = (tmp_path / "index.html").read_text().splitlines(keepends=True)
    assert lines.count(HALVARINE_LINE) == 1
    assert (tmp_path / "scripts.js").is_file()


def test_install_ui_adds_the_option_after_halvarine(capsys, tmp_path):
    for expected in (1, 2):  # each fresh process inserts once more
        code, out, _ = run_cli(capsys, "install-ui", str(tmp_path / "ui"))
        assert code == 0 and "added the Zarvell option" in out
        lines = (tmp_path / "ui" / "index.html").read_text().splitlines(keepends=True)
        at = lines.index(HALVARINE_LINE)
        assert lines[at + 1:at + 1 + expected] == [ZARVELL_LINE] * expected
        assert lines.count(ZARVELL_LINE) == expected


@pytest.mark.parametrize("command", ["estimate", "optimal"])
def test_estimates_come_with_their_interval(zarvell, capsys, tmp_path, command):
    code, out, err = run_cli(capsys, command, "--data-dir", str(tmp_path), "--seed", "3", "--json")
    result = json.loads(out)
    low, high = result["interval"]
    assert code == 0 and 0 <= low <= result["simulator_estimate"] <= high <= 100
    assert "Please wait while calculating" in err
    if command == "optimal":
        assert result["base_unit"] in result["candidates"]
