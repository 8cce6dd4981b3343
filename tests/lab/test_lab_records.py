"""A stored run holds all it takes to play it again, and playing it again gives the same run."""

import email
from datetime import datetime
from email import policy
from email.utils import parsedate_to_datetime

import pytest

from zarvell_lab.host import Settings, VirtualClock, configure
from zarvell_lab.host.mail import TABLE_TIME_HEADER
from zarvell_lab.live import LiveRun, play

SAME = ("result", "balance", "host_ledger", "spins", "total_time", "seed")


def stored(cli, data, run_id):
    (row,) = [r for r in cli.json("runs", *data, "--limit", "0") if r["id"] == run_id]
    return row


@pytest.mark.parametrize("seed", [["--seed", "12"], []], ids=["seeded", "unseeded"])
def test_a_run_replayed_from_its_record_is_the_same_run(cli, data, seed):
    first = cli.json("play", *data, "--speed", "max", "--balance", "60", "--goal", "15", "--max-loss", "30",
                     "--base-unit", "0.5", "--table", "European Roulette", *seed)
    assert isinstance(first["seed"], int)  # an unseeded run is given one, and says which
    again = cli.json("play", *data, "--replay", first["run_id"])
    assert {k: again[k] for k in SAME} == {k: first[k] for k in SAME}

    original, replay = stored(cli, data, first["run_id"]), stored(cli, data, again["run_id"])
    for key in ("casino", "table_name", "currency", "base_unit", "initial_balance", "goal", "max_loss", "seed",
                "host_version", "lab_version", "spins", "protocol", "curve", "record"):
        assert replay[key] == original[key], key


def test_the_record_is_complete_and_its_fields_are_labelled(cli, data):
    shown = cli.json("play", *data, "--speed", "max", "--seed", "3", "--max-loss", "40", "--to", "me@example.net")
    run = stored(cli, data, shown["run_id"])
    assert (run["max_loss"], run["seed"], run["to_addr"], run["host_version"]) == (40.0, 3, "me@example.net", "lab")
    assert run["speed"] is None  # 'max': no finite factor
    spins, balances = run["curve"]["spins"], run["curve"]["balances"]
    assert len(spins) == len(balances) and balances[0] == 100.0 and balances[-1] == run["balance"]
    protocol = run["protocol"]
    assert len(protocol) == run["spins"] == shown["spins"]
    assert set(protocol[0]) == {"round", "number", "red", "dozen 1", "dozen 2", "paid"}
    assert [r["round"] for r in protocol] == list(range(len(protocol)))
    assert all(0 <= r["number"] <= 36 and r["red"] + r["dozen 1"] + r["dozen 2"] > 0 for r in protocol)


def test_the_real_time_of_saving_stands_beside_the_table_clock(zarvell, tmp_path):
    """The table's clock runs fast: a record keeps its date and adds the real one."""
    table_start = datetime(2024, 5, 6, 23, 0, 0)
    session = configure(settings=Settings.in_dir(tmp_path, headless=True),
                        clock=VirtualClock(start=table_start.timestamp()), seed=2)
    before = datetime.now().astimezone()
    outcome = play(zarvell, session, LiveRun("Aldermere Casino", "French Roulette Taable", "EUR", 1.0, 100.0,
                                             20.0, 50.0, "player@example.org"))
    run = session.records.run(outcome.run_id)
    table_end = datetime.fromtimestamp(session.clock.time())
    assert run["date"] == table_end.strftime("%d/%m/%Y")  # what the strategy reported, unchanged
    assert datetime.fromisoformat(run["saved_at"]) >= before.replace(microsecond=0)

    (eml,) = session.settings.outbox_dir.glob("*.eml")
    msg = email.message_from_bytes(eml.read_bytes(), policy=policy.default)
    assert msg["Date"].datetime >= before.replace(microsecond=0)
    table_time = parsedate_to_datetime(msg[TABLE_TIME_HEADER]).replace(tzinfo=None)
    assert table_time == table_end.replace(microsecond=0)


def test_a_database_of_an_older_lab_is_read_and_extended(tmp_path):
    import sqlite3

    from zarvell_lab.host.records import Records

    db = tmp_path / "records.sqlite3"
    with sqlite3.connect(db) as conn:
        conn.executescript("""
            CREATE TABLE runs (id INTEGER PRIMARY KEY, saved_at TEXT NOT NULL, date TEXT, casino TEXT,
                strategy TEXT, base_unit, initial_balance, goal, balance, result TEXT, total_time TEXT,
                record_json TEXT NOT NULL, table_name TEXT, currency TEXT, host_ledger REAL, graph_path TEXT);
            CREATE TABLE curve_lists (id INTEGER PRIMARY KEY, run_id INTEGER, values_json TEXT NOT NULL);
            INSERT INTO runs (saved_at, result, record_json) VALUES ('2024-05-06T08:00:00+00:00', 'Won', '[]');
        """)
    records = Records(db)
    (old,) = records.runs()
    assert (old["result"], old["max_loss"], old["seed"], old["protocol"]) == ("Won", None, None, None)
    new_id = records.save_run(["06/05/2024", "c", "Zarvell", 1, 100, 20, 120, "Won", "00:01:00"],
                              {"max_loss": 50, "seed": 8, "protocol": [{"round": 0}]})
    assert records.run(new_id)["max_loss"] == 50 and records.run(new_id)["protocol"] == [{"round": 0}]


def test_a_run_that_cannot_be_replayed_is_named(cli, data, tmp_path):
    from zarvell_lab.host.records import Records

    code, out, err = cli("play", *data, "--replay", "9")
    assert (code, out) == (1, "") and "no run 9 in" in err
    old = Records(tmp_path / "data" / "records.sqlite3").save_run(
        ["06/05/2024", "Aldermere Casino", "Zarvell", 1, 100, 20, 120, "Won", "00:01:00"])
    code, out, err = cli("play", *data, "--replay", old)
    assert (code, out) == (1, "")
    assert err == (f"zarvell-lab: error: run {old} was stored without seed, max_loss, table_name, currency: "
                   "it cannot be played again\n")
