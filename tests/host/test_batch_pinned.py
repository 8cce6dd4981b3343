"""Batch play gives the very records, curves and e-mails it gave when these digests were
taken, over fixed seeds: a faster table, clock or host must not change one byte of them."""

import functools
import hashlib
import json
import mailbox
import sqlite3
import time

import pytest

from zarvell_lab import batch
from zarvell_lab.cli import main
from zarvell_lab.host import VirtualClock

# What a run is recorded and mailed with, without what differs from writing to writing (the
# real time, row ids, message ids).
RUN_COLUMNS = ("date", "casino", "strategy", "base_unit", "initial_balance", "goal", "balance", "result",
               "total_time", "record_json", "table_name", "currency", "max_loss", "seed", "speed", "spins",
               "host_ledger", "protocol_json", "left_stake", "left_paid")
MAIL_HEADERS_LEFT_OUT = ("Message-ID", "Date")  # the Date a message is written on is the real one
CLOCK_START = 1_767_225_600.0  # a fixed table time, so that dates and times in the records are too


@pytest.fixture
def fixed_time(monkeypatch):
    """Every run's clock starts at CLOCK_START, and local time is UTC."""
    monkeypatch.setattr(batch, "VirtualClock", functools.partial(VirtualClock, start=CLOCK_START))
    monkeypatch.setenv("TZ", "UTC")
    time.tzset()
    yield
    monkeypatch.undo()
    time.tzset()


def digest(data) -> str:
    with sqlite3.connect(data / "records.sqlite3") as conn:
        runs = conn.execute(f"SELECT {', '.join(RUN_COLUMNS)} FROM runs ORDER BY id").fetchall()
        curves = conn.execute("SELECT field, values_json FROM curve_lists ORDER BY id").fetchall()
    mails = [[(k, v) for k, v in m.items() if k not in MAIL_HEADERS_LEFT_OUT] + [m.get_payload()]
             for m in mailbox.mbox(next((data / "outbox").glob("*.mbox")))]
    text = json.dumps(dict(runs=runs, curves=curves, mails=mails), sort_keys=True)
    return hashlib.sha256(text.encode()).hexdigest()


@pytest.mark.parametrize("argv, expected", [
    (["--runs", "12", "--seed", "1000"], "8a26f00609251fd68d6f541a4ce78788fc7f8ded1a08c5b22446c8314e41a525"),
    (["--runs", "8", "--seed", "77", "--base-unit", "2.5", "--goal", "35", "--max-loss", "80"],
     "fe06dcfe6c1d4d754835b0b3a1b6773be4e16eaeb41d152724fe418d6ba16564"),
    (["--runs", "6", "--seed", "5", "--casino", "Harrowgate Lounge", "--table", "Speed Roulette", "--currency", "GBP",
      "--base-unit", "0.5"], "73b7ec024cacb75412b57e92d3d4034a3b882ec41ceae57e2137d1ee92a8b418"),
], ids=["demo", "other amounts", "other table"])
def test_a_batch_records_and_mails_what_it_did(zarvell, fixed_time, tmp_path, capsys, argv, expected):
    data = tmp_path / "data"
    assert main(["play", *argv, "--no-progress", "--data-dir", str(data)]) == 0
    capsys.readouterr()
    assert digest(data) == expected
