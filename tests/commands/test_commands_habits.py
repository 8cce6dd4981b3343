"""Command-line habits: how many runs a listing shows, a reader that goes away, quiet work, help that helps."""

import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).parents[2]


@pytest.fixture(scope="module")
def batch_data(tmp_path_factory):
    """A data folder with one batch of 25 runs and one single run."""
    from zarvell_lab.cli import main
    from zarvell_lab.host import use

    data = tmp_path_factory.mktemp("habits")
    try:
        assert main(["play", "--data-dir", str(data), "--runs", "25", "--seed", "9", "--quiet"]) == 0
        assert main(["play", "--data-dir", str(data), "--speed", "max", "--seed", "1", "--quiet"]) == 0
    finally:
        use(None)
    return data


@pytest.mark.parametrize("argv, shown, last", [
    ([], 20, "shown 20 of 26 runs, newest first; --limit 0 shows all"),
    (["--limit", "0"], 26, "shown 26 of 26 runs, newest first"),
    (["--batch", "1"], 25, "shown 25 of 25 runs of batch 1, newest first"),  # the whole batch, past the limit
    (["--batch", "1", "--limit", "3"], 3, "shown 3 of 25 runs of batch 1, newest first; --limit 0 shows all"),
])
def test_runs_says_how_many_it_shows_of_how_many(cli, batch_data, argv, shown, last):
    code, out, err = cli("runs", "--data-dir", batch_data, *argv)
    lines = out.splitlines()
    assert code == 0, err
    assert lines[-1] == last
    if "--batch" in argv:  # what became of the batch, above its runs
        assert lines.pop(0) == "batch 1: complete, 25 of 25 runs: every run asked for is recorded"
    assert len(lines) == 1 + shown + 1


def test_a_reader_that_goes_away_ends_the_command_quietly(batch_data):
    # Far more than a pipe holds, so that the writer meets the closed end.
    proc = subprocess.Popen([sys.executable, "-m", "zarvell_lab.cli", "runs", "--json", "--limit", "0",
                             "--data-dir", str(batch_data)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            cwd=ROOT)
    proc.stdout.read(100)
    proc.stdout.close()
    err = proc.stderr.read()
    assert proc.wait(timeout=60) == 141 and err == b""


@pytest.mark.parametrize("argv", [
    ["estimate", "--seed", "1"],
    ["optimal", "--seed", "1"],
    ["compare", "--seed", "1", "--no-plot"],
    ["exact", "--no-plot", "--estimates"],
    ["play", "--runs", "2", "--seed", "1"],
])
def test_quiet_work_says_nothing_on_stderr(cli, data, argv):
    code, out, err = cli(*argv, *data)
    assert code == 0 and "Please wait" in err
    code, out, err = cli(*argv, *data, "--quiet")
    assert (code, err) == (0, "") and out


@pytest.mark.parametrize("argv", [["compare", "--bogus"], ["runs", "--limit", "x"], ["play", "--runs", "0"]])
def test_a_usage_error_points_to_the_subcommands_own_help(cli, argv):
    code, out, err = cli(*argv)
    assert code == 2 and err.rstrip().endswith(f"(see zarvell-lab {argv[0]} --help)")
