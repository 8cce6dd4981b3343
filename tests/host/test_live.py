"""End to end: the strategy's live run on the simulated table (needs the built Zarvell module)."""

import dataclasses
import email
from datetime import datetime
from email import policy
from pathlib import Path

import pytest

from zarvell_lab.cli import main
from zarvell_lab.host import corvane
from zarvell_lab.live import LiveRun, play

LABELS = {"Won", "Lost", "Tied", "Table Limit"}


@pytest.mark.parametrize("run", [
    LiveRun("Aldermere Casino", "French Roulette Taable", "EUR", 1.0, 100.0, 20.0, 50.0, "player@example.org",
            live_stats=True),
    LiveRun("Harrowgate Lounge", "Speed Roulette", "GBP", 0.5, 60.0, 15.0, 30.0, "lab@example.net", version="9"),
], ids=["french-with-graph", "speed"])
def test_live_run_reaches_its_report_and_the_table_agrees(zarvell, session, smtp_server, monkeypatch, run):
    smtp, received = smtp_server
    session.settings = dataclasses.replace(session.settings, smtp=smtp)
    passed = []
    save_data = corvane.save_data
    monkeypatch.setattr(corvane, "save_data", lambda record: (passed.append(list(record)), save_data(record)))

    outcome = play(zarvell, session, run)

    (record,) = passed
    assert outcome.record == record
    date, casino, strategy, base_unit, initial, goal, balance, label, total_time = record
    assert (casino, strategy, base_unit, initial, goal) == (run.casino, "Zarvell", run.base_unit,
                                                             run.initial_balance, run.goal)
    assert date == datetime.fromtimestamp(session.clock.time()).strftime("%d/%m/%Y")
    # The table plays out a stake left on it without moving the run's clock on.
    assert label in LABELS and total_time == corvane.format_time(int(session.clock.elapsed))
    assert outcome.spins > 0 and outcome.missed_spins == 0 and outcome.ledger.chips_refused == 0
    # The table's account is the strategy's balance plus what it paid for a stake left on it.
    paid = outcome.left.paid if outcome.left else 0
    assert abs(outcome.ledger.balance - (balance + paid)) <= outcome.allowed_difference + 1e-9

    spins, balances = session.records.curve(outcome.run_id)
    assert (spins[0], balances[0], balances[-1]) == (0, run.initial_balance, balance)

    (envelope,) = received
    msg = email.message_from_bytes(envelope.original_content, policy=policy.default)
    assert envelope.rcpt_tos == [run.to_addr]
    assert msg["Subject"].strip().endswith(f": {label}")

    if run.live_stats:
        assert outcome.graph_path.read_bytes().startswith(b"\x89PNG")
        assert session.records.run(outcome.run_id)["graph_path"] == str(outcome.graph_path)


def test_tour_runs_on_the_defaults_and_says_where_things_went(zarvell, session, capsys, tmp_path):
    code = main(["tour", "--data-dir", str(tmp_path / "tour")])
    out, err = capsys.readouterr()
    assert code == 0, err
    where = dict(line.split(None, 1) for line in out.split("4. Where it went")[1].strip().splitlines()
                 if not line.startswith("curve"))
    curve = next(line for line in out.splitlines() if line.startswith("curve PNG"))
    assert Path(curve.split(None, 2)[2]).read_bytes().startswith(b"\x89PNG")
    assert Path(where["e-mail"].strip()).suffix == ".eml" and Path(where["e-mail"].strip()).is_file()
    assert "records.sqlite3" in where["record"]
    assert "host ledger" in err  # the host's own progress line


def test_play_command_prints_the_run_and_the_host_progress(zarvell, capsys, tmp_path):
    code = main(["play", "--data-dir", str(tmp_path), "--speed", "max", "--seed", "4", "--graph", "--headless"])
    out, err = capsys.readouterr()
    assert code == 0, err
    fields = dict(line.split("  ", 1) for line in out.splitlines())
    assert fields["result"].strip() in LABELS
    assert "host: The table is starting up" in err and "host ledger" in err
