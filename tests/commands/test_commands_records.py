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


def test_a_replay_under_another_catalogue_is_refused_naming_what_differs(cli, data, tmp_path):
    from importlib import resources

    builtin = resources.files("zarvell_lab.host").joinpath("catalogue.toml").read_text(encoding="utf-8")
    other = tmp_path / "other.toml"
    other.write_text(builtin.replace("max_bets = [100, 200, 300, 400, 600, 1500, 3000]\nzero_returns_half_even_money = true",
                                     "max_bets = [100, 200, 300, 400, 600, 30, 60]\nzero_returns_half_even_money = true"))
    played = cli.json("play", *data, "--speed", "max", "--seed", "4", "--catalogue", other)
    code, out, err = cli("play", *data, "--replay", played["run_id"])
    assert (code, out) == (2, "")
    assert err == (f"zarvell-lab play: error: --catalogue: run {played['run_id']} was played at French Roulette "
                   "Taable of Aldermere Casino as another catalogue has it (max_bets [100, 200, 300, 400, 600, 30, "
                   "60] then, [100, 200, 300, 400, 600, 1500, 3000] now): replay it with the catalogue it was "
                   "played with\n")
    again = cli.json("play", *data, "--replay", played["run_id"], "--catalogue", other)
    assert {k: again[k] for k in SAME} == {k: played[k] for k in SAME}


def test_a_replay_of_a_run_stored_without_its_table_says_so(cli, data, tmp_path):
    import sqlite3

    played = cli.json("play", *data, "--speed", "max", "--seed", "4")
    with sqlite3.connect(tmp_path / "data" / "records.sqlite3") as conn:
        conn.execute("UPDATE runs SET table_json = NULL")
    code, out, err = cli("play", *data, "--replay", played["run_id"], "--json")
    assert code == 0 and f"play: run {played['run_id']} was stored without its table's catalogue entry" in err


def _without_saved_at_and_record(conn):
    conn.execute("CREATE TABLE runs (id INTEGER PRIMARY KEY, date TEXT, casino TEXT, strategy TEXT, base_unit,"
                 " initial_balance, goal, balance, result TEXT, total_time TEXT)")
    conn.execute("INSERT INTO runs (casino, result, balance) VALUES ('Aldermere Casino', 'Won', 121.0)")
    return ["saved_at", "record_json"]


def _damaged_text(conn):
    conn.execute("INSERT INTO runs (saved_at, casino, result, balance, record_json)"
                 " VALUES ('then', CAST(X'C328FF414243' AS TEXT), 'Won', 121.0, '[]')")
    return ["casino"]


def _damaged_record(conn):
    conn.execute("INSERT INTO runs (saved_at, casino, result, balance, record_json, protocol_json)"
                 " VALUES ('then', 'Aldermere Casino', 'Won', 121.0, '[\"06/05/2024\", ', '{')")
    return ["record_json", "protocol_json"]


@pytest.mark.parametrize("spoil", [_without_saved_at_and_record, _damaged_text, _damaged_record],
                         ids=["missing-columns", "damaged-text", "damaged-json"])
@pytest.mark.parametrize("form", [[], ["--json"], ["--csv"]], ids=["table", "json", "csv"])
def test_runs_shows_what_can_be_read_and_names_what_cannot(cli, data, tmp_path, spoil, form):
    import sqlite3

    from zarvell_lab.host.records import Records

    db = tmp_path / "data" / "records.sqlite3"
    db.parent.mkdir()
    with sqlite3.connect(db) as conn:
        if spoil is not _without_saved_at_and_record:
            Records(db).check_writable()
        unreadable = spoil(conn)
    code, out, err = cli("runs", *data, *form)
    assert code == 0, err
    assert "121" in out and "Won" in out
    assert err.splitlines() == [f"zarvell-lab runs: cannot read {column} of run 1" for column in unreadable]
    assert "C3" not in err and "\\x" not in out + err and "06/05" not in err
