"""Batches of live runs, and the stake a run leaves on the table (needs the built Zarvell module)."""

import dataclasses
import json
import mailbox
import os
import re
import signal
import sqlite3

import pytest

from zarvell_lab.batch import Batch, BatchRun, play_batch
from zarvell_lab.cli import main
from zarvell_lab.host import HostSession, VirtualClock, corvane, records, use
from zarvell_lab.host.wheel import FIRST_DOZEN, RED, SECOND_DOZEN
from zarvell_lab.live import LiveRun, play
from support.catalogues import OWN_CATALOGUE

DEMO = LiveRun("Aldermere Casino", "French Roulette Taable", "EUR", 1.0, 100.0, 20.0, 50.0, "p@example.org")


def rows(db, sql, *params):
    with sqlite3.connect(db) as conn:
        return conn.execute(sql, params).fetchall()


def fields(out: str) -> dict:
    return {label.strip(): value.strip() for label, value in (line.split("  ", 1) for line in out.splitlines())}


def batch_of(*left):
    """A batch of hand-made runs; `left` holds each run's (stake left on the table, what the table paid for it)."""
    runs = [BatchRun(i, 40 + i, None, "Lost" if staked else "Won", 80.0, 80.0 + paid, staked, paid, 10)
            for i, (staked, paid) in enumerate(left)]
    return Batch(run=DEMO, asked=len(runs), first_seed=40, runs=runs)


@pytest.mark.parametrize("left, expected", [
    ([], 0),
    ([(0.0, 0.0)] * 3, 0),                        # no run left a stake
    ([(5.0, 10.0), (0.0, 0.0), (3.0, 0.0)], 2),   # a stake the spin lost still lay on the table
    ([(0.0, 0.0), (0.01, 0.02)], 1),              # one cent is a stake
    ([(8.0, 8.0)] * 4, 4),
])
def test_left_runs_counts_the_runs_that_left_a_stake_on_the_table(left, expected):
    assert batch_of(*left).left_runs == expected


def test_each_run_of_a_batch_plays_as_the_single_run_of_its_seed(zarvell, settings):
    batch = play_batch(zarvell, use(HostSession(settings=settings)), DEMO, 5, first_seed=40)
    assert [r.seed for r in batch.runs] == [40, 41, 42, 43, 44]
    for r in batch.runs:
        alone = play(zarvell, use(HostSession(settings=settings, clock=VirtualClock(), seed=r.seed)), DEMO)
        left = alone.left.staked if alone.left else 0.0
        assert (r.label, r.balance, r.ledger, r.left_stake, r.spins) == (
            alone.label, alone.balance, alone.ledger.balance, left, alone.spins)
    again = play_batch(zarvell, use(HostSession(settings=settings)), DEMO, 5, first_seed=40)
    assert [(r.label, r.balance) for r in again.runs] == [(r.label, r.balance) for r in batch.runs]


def test_a_batch_is_one_record_with_its_runs_curves_and_mails(zarvell, settings):
    batch = play_batch(zarvell, use(HostSession(settings=settings)), DEMO, 4, first_seed=7)
    db = settings.db_path
    assert rows(db, "SELECT status, runs_asked, runs_played, first_seed FROM batches") == [("complete", 4, 4, 7)]
    runs = rows(db, "SELECT id, batch_id, result, balance, left_stake, left_paid, host_ledger FROM runs ORDER BY id")
    assert [(b, label, balance, left) for _, b, label, balance, left, _, _ in runs] == [
        (batch.batch_id, r.label, r.balance, r.left_stake) for r in batch.runs]
    assert all(rows(db, "SELECT COUNT(*) FROM curve_lists WHERE run_id = ?", run[0]) == [(2,)] for run in runs)
    messages = mailbox.mbox(batch.mailbox)
    assert [m["Subject"].rsplit(": ", 1)[1] for m in messages] == [r.label for r in batch.runs]
    assert batch.counts == {label: sum(r.label == label for r in batch.runs)
                            for label in ("Won", "Lost", "Tied", "Table Limit")}


def test_an_interrupted_batch_keeps_the_runs_it_played_whole(zarvell, settings, monkeypatch):
    reports = []
    save_data = corvane.save_data

    def interrupted_third(record):
        reports.append(record)
        if len(reports) == 3:  # the curve of run 3 is saved, its record not yet
            raise KeyboardInterrupt
        save_data(record)

    monkeypatch.setattr(corvane, "save_data", interrupted_third)
    batch = play_batch(zarvell, use(HostSession(settings=settings)), DEMO, 6, first_seed=1)
    db = settings.db_path
    assert batch.interrupted and batch.played == 2
    assert rows(db, "SELECT status, runs_asked, runs_played FROM batches") == [("interrupted", 6, 2)]
    assert rows(db, "SELECT COUNT(*) FROM runs") == [(2,)]
    assert rows(db, "SELECT COUNT(*) FROM curve_lists WHERE run_id IS NULL") == [(0,)]
    assert len(mailbox.mbox(batch.mailbox)) == 2

    # The next run keeps its own curve, and nothing of the dropped one.
    monkeypatch.setattr(corvane, "save_data", save_data)
    outcome = play(zarvell, use(HostSession(settings=settings, clock=VirtualClock(), seed=3)), DEMO)
    assert rows(db, "SELECT COUNT(*) FROM curve_lists WHERE run_id = ?", outcome.run_id) == [(2,)]


def test_a_stake_without_margin_is_left_on_the_table_and_the_table_pays_it(zarvell, capsys, tmp_path):
    # Balance 100, loss floor 90, first stake 6 on red: placed (100 - 6 >= 90),
    # then the continue test (94 - 6 < 90) ends the run before its spin is read.
    code = main(["play", "--data-dir", str(tmp_path), "--speed", "max", "--seed", "2", "--no-progress",
                 "--base-unit", "6", "--max-loss", "10"])
    shown = fields(capsys.readouterr().out)
    assert code == 0 and (shown["result"], shown["final balance, the strategy's record"]) == ("Lost", "94.00")
    assert shown["stake left on the table"] == "6.00"
    paid, number = shown["paid for it by the table"], int(shown["its spin's number"])
    assert float(paid) == (12 if number in RED else 3 if number == 0 else 0)
    # The money at the table holds what the table paid; the note says why the run is "Lost" all the same.
    assert float(shown["money at the table"]) == 94 + float(paid)
    assert float(shown["money change at the table (this run)"]) == -6 + float(paid)
    assert "counts that stake as lost" in shown["why"]
    assert rows(tmp_path / "records.sqlite3", "SELECT result, balance, left_stake, left_paid, host_ledger FROM runs") == [
        ("Lost", 94, 6, float(paid), 94 + float(paid))]


def test_a_dozen_stake_left_on_the_table_is_paid_per_dozen(zarvell, settings):
    # Loss floor 17: a loss, then red at step 1 (20 - 1 - 1 + 2 = 20), turns to
    # the dozens; their stake of 2 x F(1) = 2 is placed (20 - 2 >= 17) and
    # leaves no margin (18 - 2 < 17).
    for seed in range(60):
        outcome = play(zarvell, use(HostSession(settings=settings, clock=VirtualClock(), seed=seed)),
                       LiveRun("Aldermere Casino", "European Roulette", "EUR", 1, 20, 5, 3, "p@example.org"))
        if outcome.left and outcome.left.staked == 2:
            n = outcome.left.number
            assert outcome.left.paid == 3 * ((n in FIRST_DOZEN) + (n in SECOND_DOZEN))
            assert outcome.ledger.balance == outcome.balance + outcome.left.paid
            return
    pytest.fail("no run left a dozen stake")


def test_play_runs_prints_the_batch_beside_the_simulator(zarvell, capsys, tmp_path, monkeypatch):
    from zarvell_lab import progress

    # Progress shows for work of more than two seconds, and in a log every few seconds: here at once.
    monkeypatch.setattr(progress, "SHOW_AFTER", 0)
    monkeypatch.setattr(progress, "LOG_EVERY", 0)
    code = main(["play", "--data-dir", str(tmp_path), "--runs", "6", "--seed", "5"])
    out, err = capsys.readouterr()
    shown = fields(out)
    assert code == 0, err
    assert (shown["runs played"], shown["wheel seeds"]) == ("6", "5 to 10")
    counts = {label: int(shown[label].split()[0]) for label in ("Won", "Lost", "Tied", "Table Limit")}
    assert sum(counts.values()) == 6
    assert shown["Won"].endswith("exact live 41.05 %") and shown["Lost"].endswith("exact live 58.95 %")
    assert shown["runs won"] == f"{100 * counts['Won'] / 6:.2f} %"
    # The money at the table first, exact beside the batch's own figures; then the simulator's question.
    labels = list(shown)
    assert labels.index("mean money change at the table") < labels.index("Won") < labels.index("what the host shows")
    assert shown["money change at the table, exact"] == "-1.84"
    assert shown["chance of reaching the goal, exact"] == "41.09 %"
    assert shown["what the host shows"] == "59.76 %"
    assert shown["what the host shows, estimated"].endswith("(10000 simulated runs)")
    assert (shown["the strategy's record, exact"], shown["the simulator's expected profit"]) == ("-12.90", "-3.13")
    assert shown["record"].startswith("batch 1 in ") and shown["e-mails"].endswith("batch-1.mbox")
    assert "live runs: 6/6 runs (100 %)" in err  # the progress line

    main(["play", "--data-dir", str(tmp_path), "--runs", "2", "--seed", "50", "--no-progress"])
    capsys.readouterr()
    assert main(["runs", "--data-dir", str(tmp_path), "--batch", "1", "--json"]) == 0
    listed = json.loads(capsys.readouterr().out)
    assert len(listed) == 6 and {r["batch_id"] for r in listed} == {1}


@pytest.mark.parametrize("argv", [["--runs", "0"], ["--runs", "two"], ["--runs", "3", "--graph"]])
def test_bad_batches_are_usage_errors(capsys, tmp_path, argv):
    with pytest.raises(SystemExit) as exit_:
        main(["play", "--data-dir", str(tmp_path), *argv])
    assert exit_.value.code == 2 and "--runs" in capsys.readouterr().err


def test_a_batch_mails_nobody_even_with_a_mail_server_set(zarvell, settings, smtp_server):
    smtp, received = smtp_server
    session = use(HostSession(settings=dataclasses.replace(settings, smtp=smtp)))
    batch = play_batch(zarvell, session, DEMO, 3, first_seed=9)
    assert received == [] and len(mailbox.mbox(batch.mailbox)) == 3


def test_the_batch_mean_profit_agrees_with_the_expected_profit(zarvell, capsys, tmp_path, settings):
    """300 seeded runs: the mean profit within five standard errors of the exact live expectation,
    the spread taken from the exact distribution of the final balance."""
    from zarvell_lab.analysis import analyse_live

    assert main(["play", "--data-dir", str(tmp_path), "--runs", "300", "--seed", "1000", "--no-progress",
                 "--json"]) == 0
    shown = json.loads(capsys.readouterr().out)
    use(HostSession(settings=settings))  # the table's maxima come from the host's catalogue
    exact = analyse_live(DEMO.base_unit, DEMO.initial_balance, DEMO.goal, DEMO.max_loss, DEMO.casino, DEMO.table)
    mean = sum(b * c for b, c in exact.balances)
    assert mean - 100 == pytest.approx(exact.expected_profit) == pytest.approx(shown["live"]["expected_profit"])
    spread = (sum((b - mean) ** 2 * c for b, c in exact.balances) / 300) ** 0.5
    assert abs(shown["mean_profit"] - exact.expected_profit) <= 5 * spread
    # The money at the table: the batch's mean within five of its own standard errors of the exact
    # expectation, and that standard error near the one the exact distribution gives.
    money = exact.expected_money_change
    exact_error = (sum((c - money) ** 2 * p for c, p in exact.money_changes) / 300) ** 0.5
    assert shown["money_standard_error"] == pytest.approx(exact_error, rel=0.25)
    assert abs(shown["mean_money_change"] - money) <= 5 * shown["money_standard_error"]
    assert shown["Won"] + shown["Lost"] + shown["Tied"] + shown["Table Limit"] == 300


def agree(batch, db) -> int:
    """The batch, its record and its mailbox hold the same runs; returns how many."""
    assert batch.stored == batch.played and batch.rescued is None
    assert rows(db, "SELECT runs_played FROM batches WHERE id = ?", batch.batch_id) == [(batch.played,)]
    assert rows(db, "SELECT COUNT(*) FROM runs WHERE batch_id = ?", batch.batch_id) == [(batch.played,)]
    assert len(mailbox.mbox(batch.mailbox)) == batch.played
    return batch.played


def _sigint():
    os.kill(os.getpid(), signal.SIGINT)


@pytest.mark.parametrize("times", [1, 2, 5])
def test_ctrl_c_during_the_clean_up_waits_until_it_is_done(zarvell, settings, monkeypatch, times):
    """Real SIGINTs where the batch has stored run 10, and again in the timestamp of its end:
    each is held until the batch is done with them; no run starts after the first."""
    stamp, stopping = records._now, []

    def after_tenth(batch):
        if batch.played == 10:
            stopping.append(True)
            _sigint()

    monkeypatch.setattr(records, "_now", lambda: (stopping and [_sigint() for _ in range(times)], stamp())[1])
    batch = play_batch(zarvell, use(HostSession(settings=settings)), DEMO, 30, first_seed=1, on_run=after_tenth)
    assert batch.interrupted and agree(batch, settings.db_path) == 10
    assert rows(settings.db_path, "SELECT status, finished_at IS NOT NULL FROM batches") == [("interrupted", 1)]


def test_a_program_that_ignores_ctrl_c_keeps_ignoring_it_during_a_batch(zarvell, settings, monkeypatch):
    previous = signal.signal(signal.SIGINT, signal.SIG_IGN)
    try:
        batch = play_batch(zarvell, use(HostSession(settings=settings)), DEMO, 5, first_seed=1,
                           on_run=lambda batch: _sigint())
        assert signal.getsignal(signal.SIGINT) is signal.SIG_IGN
    finally:
        signal.signal(signal.SIGINT, previous)
    assert not batch.interrupted and agree(batch, settings.db_path) == 5


@pytest.mark.parametrize("table, half_back", [("Partage Table", True), ("Plain Table", False)])
def test_the_money_at_a_table_of_ones_own_catalogue_follows_the_tables_rule(zarvell, capsys, tmp_path, settings,
                                                                            table, half_back):
    """The analysis gives the money at the table by the table's rule for zero, whatever its name:
    the table keeps its edge of each stake (half of it on red where zero gives half back), and
    seeded batch play at that table agrees within five of its standard errors."""
    from zarvell_lab.analysis import analyse_live
    from zarvell_lab.exact import STAKE_KINDS
    from zarvell_lab.host.table_rules import TableRules
    from zarvell_lab.host.catalogue import Catalogue

    path = tmp_path / "own.toml"
    path.write_text(OWN_CATALOGUE, encoding="utf-8")
    use(HostSession(settings=settings, catalogue=Catalogue.load(path)))
    exact = analyse_live(5.0, 100.0, 20.0, 50.0, "Aldermere Casino", table)
    edge = {kind: float(TableRules(half_back_on_zero=half_back).edge(kind)) for kind in STAKE_KINDS}
    kept = sum(edge[k] * exact.expected_staked[k] for k in STAKE_KINDS)
    assert abs(exact.expected_money_change + kept) <= exact.money_error + sum(edge.values()) * exact.staked_error
    # The strategy's balance does not know either name: its record is the same at both tables.
    assert exact.expected_profit == pytest.approx(analyse_live(5.0, 100.0, 20.0, 50.0, "Aldermere Casino",
                                                               "Plain Table").expected_profit, abs=1e-12)
    assert main(["play", "--data-dir", str(tmp_path / "data"), "--catalogue", str(path), "--casino",
                 "Aldermere Casino", "--table", table, "--currency", "EUR", "--base-unit", "5", "--runs", "400",
                 "--seed", "1000", "--no-progress", "--json"]) == 0
    shown = json.loads(capsys.readouterr().out)
    assert shown["live"]["expected_money_change"] == pytest.approx(exact.expected_money_change)
    assert abs(shown["mean_money_change"] - exact.expected_money_change) <= 5 * shown["money_standard_error"]


@pytest.mark.parametrize("signum", [signal.SIGINT, signal.SIGTERM, signal.SIGHUP], ids=["ctrl-c", "term", "hup"])
def test_one_signal_between_two_runs_stops_the_batch_before_the_next(zarvell, settings, stop_signals, signum):
    """Exactly one, where the batch holds it (after run 3 is stored): run 4 never starts."""
    sent = []

    def after_third(batch):
        if batch.played == 3 and not sent:
            sent.append(signum)
            os.kill(os.getpid(), signum)

    batch = play_batch(zarvell, use(HostSession(settings=settings)), DEMO, 12, first_seed=1, on_run=after_third)
    assert sent == [signum] and batch.interrupted and agree(batch, settings.db_path) == 3
    assert rows(settings.db_path, "SELECT status FROM batches") == [("interrupted",)]


def _from_lines(data: bytes) -> bytes:
    return re.sub(rb"(?m)^From MAILER-DAEMON .*$", b"From MAILER-DAEMON", data)


def test_each_e_mail_is_in_the_mailbox_as_soon_as_its_run_is_kept(zarvell, settings, monkeypatch, tmp_path):
    from zarvell_lab.host import session as host_session

    made, report_bytes = [], host_session.report_bytes
    monkeypatch.setattr(host_session, "report_bytes", lambda *a, **k: made.append(report_bytes(*a, **k)) or made[-1])
    on_disk = []

    def count_mails(batch):
        on_disk.append(len(mailbox.mbox(settings.outbox_dir / f"batch-{batch.batch_id}.mbox")))

    batch = play_batch(zarvell, use(HostSession(settings=settings)), DEMO, 4, first_seed=3, on_run=count_mails)
    # Each run's e-mail is on the disk before the next run starts: a killed batch keeps them.
    assert on_disk == [1, 2, 3, 4] and len(made) == 4
    # And the mailbox is the one the standard library makes of the four reports, byte for byte
    # but for the time in each message's "From " line.
    expected = mailbox.mbox(tmp_path / "expected.mbox")
    for report in made:
        expected.add(report)
    expected.close()
    assert _from_lines(batch.mailbox.read_bytes()) == _from_lines((tmp_path / "expected.mbox").read_bytes())
