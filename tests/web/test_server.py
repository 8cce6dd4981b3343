"""The server as another program on the machine sees it: what it refuses, where it listens."""

import ipaddress
import json
import os
import re
import socket
import time
from html.parser import HTMLParser
from importlib import resources
from urllib.parse import urlsplit

import pytest
from web_support import Server, start_server, stop_server

from zarvell_lab.web.forms import FIELDS

TABLE = dict(casino="Aldermere Casino", table="French Roulette Taable", currency="EUR")
FORM = dict(strategy="Zarvell", **TABLE, base_unit="1", initial_balance="100", goal="20", max_loss="50",
            to_addr="player@example.org", speed="max", live_stats=True, seed="3")


def form(kind, **changes):
    """What the page sends for a job: the form's fields that the job takes."""
    return {k: v for k, v in FORM.items() if k in FIELDS[kind]} | changes


ESTIMATE = form("estimate")


def live(**changes):
    return form("live", **changes)


@pytest.mark.parametrize("headers, status", [
    (dict(), 403),                                                  # neither Origin nor token
    (dict(token=True), 403),                                        # token without Origin
    (dict(origin="http://evil.example", token=True), 403),          # a foreign page
    (dict(origin="http://127.0.0.1:1", token=True), 403),           # this machine, another port
    (dict(origin="own"), 403),                                      # own Origin, no token
    (dict(origin="own", token="forged"), 403),                      # own Origin, another token
    (dict(origin="own", token=True, host="rebound.example"), 400),  # a DNS name pointed at us
    (dict(origin="own", token=True), 202),
])
def test_state_changes_need_this_servers_origin_and_token(server, client, headers, status):
    sent = {}
    if "origin" in headers:
        sent["Origin"] = server.origin if headers["origin"] == "own" else headers["origin"]
    if "token" in headers:
        sent["X-Zarvell-Token"] = server.token if headers["token"] is True else headers["token"]
    if "host" in headers:
        sent["Host"] = headers["host"]
    response = client.post(server.url + "api/jobs/estimate", json=ESTIMATE, headers=sent)
    assert response.status_code == status, response.text
    if status == 202:
        assert server.wait_job(client, response.json()["id"])["state"] == "done"
    else:
        assert all(job["state"] != "running" for job in client.get(server.url + "api/jobs").json())


@pytest.mark.parametrize("kind", ["estimate", "search"])
def test_a_long_computation_stops_part_way_without_a_result(server, client, kind):
    # A small base unit makes long runs, so the stop lands in the middle.
    amounts = dict(base_unit="0.5", initial_balance="2000", goal="1000", max_loss="2000")
    body = form(kind, **{k: v for k, v in amounts.items() if k in FIELDS[kind]})
    job = server.post(f"api/jobs/{kind}", body, client).json()
    server.wait_job(client, job["id"], until=lambda view: view["progress"]["done"] > 0)
    assert server.post(f"api/jobs/{job['id']}/stop", {}, client).status_code == 200
    view = server.wait_job(client, job["id"])
    assert view["state"] == "stopped" and view["result"] is None
    assert 0 < view["progress"]["done"] < view["progress"]["total"]
    assert f"of {view['progress']['total']} simulated runs" in view["note"]
    again = server.post(f"api/jobs/{job['id']}/stop", {}, client)
    assert again.status_code == 409 and "already ended" in again.json()["error"]


@pytest.mark.parametrize("host, status", [
    ("127.0.0.1:{port}", 200), ("localhost:{port}", 200), ("[::1]:{port}", 200), ("LocalHost:{port}", 200),
    ("rebound.example:{port}", 400), ("127.0.0.1.rebound.example:{port}", 400),
    ("localhost.rebound.example:{port}", 400), ("[::1]evil.example:{port}", 400), ("[::1]evil.example", 400),
    ("93.184.216.34:{port}", 400), ("[2001:db8::1]:{port}", 400), ("0.0.0.0:{port}", 400),  # not this machine
    ("127.0.0.1:1", 400), ("127.0.0.1:{port}:{port}", 400), ("", 400),
    ("localhost.:{port}", 400), ("l\u043ecalhost:{port}", 400),
])
def test_the_page_answers_only_to_this_machines_names(server, client, host, status):
    response = client.get(server.url, headers={"Host": host.format(port=server.port).encode()})
    assert response.status_code == status
    assert (server.token in response.text) == (status == 200)


def test_a_reconnecting_stream_resumes_where_it_stopped(server, client):
    job = server.post("api/jobs/live", live(), client).json()
    whole = server.wait_job(client, job["id"])
    assert len(whole["points"]) > 5 and len(whole["said"]) > 1
    with client.stream("GET", f"{server.url}api/jobs/{job['id']}/events",
                       headers={"Last-Event-ID": "curve=5&said=1&numbers=3"}) as stream:
        first = next(line for line in stream.iter_lines() if line.startswith("data:"))
    resumed = json.loads(first.removeprefix("data:"))
    assert resumed["points"] == whole["points"][5:]
    assert resumed["said"] == whole["said"][1:]
    assert resumed["table"]["numbers"] == whole["table"]["numbers"][3:]


def _listening_address(port: int) -> str:
    """The local address of the socket listening on `port`, from the kernel's table."""
    for table, width in (("/proc/net/tcp", 8), ("/proc/net/tcp6", 32)):
        with open(table) as f:
            for line in list(f)[1:]:
                local, state = line.split()[1], line.split()[3]
                address, _, port_hex = local.partition(":")
                if state == "0A" and int(port_hex, 16) == port:
                    raw = bytes.fromhex(address)
                    # The kernel prints each 32-bit word in host order.
                    raw = b"".join(raw[i:i + 4][::-1] for i in range(0, len(raw), 4))
                    return str(ipaddress.ip_address(raw))
    raise AssertionError(f"nothing listens on port {port}")


@pytest.mark.skipif(not os.path.exists("/proc/net/tcp"), reason="needs Linux's /proc/net")
@pytest.mark.parametrize("args, address, warned", [
    ((), "127.0.0.1", False),
    (("--host", "0.0.0.0"), "0.0.0.0", True),
])
def test_listens_on_loopback_unless_told_and_then_says_so(serve, args, address, warned):
    server = serve(*args)
    assert _listening_address(server.port) == address
    assert ("WARNING: listening on 0.0.0.0, not only on this machine" in server.err()) == warned
    if not warned:
        assert urlsplit(server.url).hostname == "127.0.0.1"


def test_the_pages_of_killed_servers_are_removed_at_the_next_start_and_no_others(tmp_path):
    data_dir = tmp_path / "data"
    started = [start_server(data_dir) for _ in range(2)]
    try:
        pages = sorted((data_dir / "serve").iterdir())
        killed, running = started
        killed[0].kill()  # no clean-up of its own
        killed[0].wait()
        assert sorted((data_dir / "serve").iterdir()) == pages
        third = start_server(data_dir)
        started.append(third)
        left = sorted((data_dir / "serve").iterdir())
        assert len(left) == 2 and len(set(left) & set(pages)) == 1
        # The one kept is the running server's: it still serves its page from it.
        assert Server(running[0], running[1], data_dir).page.count('<option value="Zarvell">') == 1
        (kept,) = set(left) & set(pages)
        assert (kept / "index.html").is_file()
    finally:
        for proc, _ in started:
            stop_server(proc, data_dir)
    assert list((data_dir / "serve").iterdir()) == []


def test_a_run_whose_e_mail_fails_says_it_is_recorded_and_where_its_report_is(serve, tmp_path, client):
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        closed_port = s.getsockname()[1]
    settings = tmp_path / "settings.toml"
    settings.write_text(f'[smtp]\nhost = "127.0.0.1"\nport = {closed_port}\nsecurity = "none"\n')
    server = serve("--settings", str(settings))
    job = server.post("api/jobs/live", live(), client).json()
    view = server.wait_job(client, job["id"])
    assert view["state"] == "failed"
    run_id = view["result"]["run_id"]
    assert client.get(f"{server.url}api/runs/{run_id}").status_code == 200
    (unsent,) = (server.data_dir / "outbox").glob("*unsent*.eml")
    assert view["error"].startswith(f"The run is recorded as #{run_id}, but sending the e-mail")
    assert view["error"].endswith(f"the report is kept in the outbox as outbox{os.sep}{unsent.name}.")
    assert str(server.data_dir) not in view["error"]


def test_each_start_has_its_own_page_with_one_zarvell_line_removed_at_the_end(tmp_path):
    data_dir = tmp_path / "data"
    for _ in range(2):
        proc, url = start_server(data_dir)
        try:
            server = Server(proc, url, data_dir)
            (page,) = (data_dir / "serve").iterdir()
            assert server.page.count('<option value="Zarvell">Zarvell</option>') == 1
            assert (page / "index.html").read_text().count('<option value="Zarvell">') == 1
        finally:
            stop_server(proc, data_dir)
        assert list((data_dir / "serve").iterdir()) == []


class _Links(HTMLParser):
    def __init__(self):
        super().__init__()
        self.links = []

    def handle_starttag(self, tag, attrs):
        self.links += [value for name, value in attrs if name in ("src", "href")]


def test_the_page_loads_everything_from_this_server(server, client):
    links = _Links()
    links.feed(server.page)
    assert len(links.links) >= 3
    for link in links.links:
        assert not urlsplit(link).scheme and not urlsplit(link).netloc, link
        response = client.get(server.url + link)
        assert response.status_code == 200 and response.content, link
    assert "default-src 'self'" in client.get(server.url).headers["content-security-policy"]


def test_the_catalogue_names_the_limits_the_strategy_meets(client, server):
    tables = client.get(server.url + "api/catalogue").json()["tables"]
    french = next(t for t in tables if t["table"] == "French Roulette Taable")
    assert (french["red_limit"], french["dozen_limit"]) == (3000, 1500)


def test_two_live_runs_on_one_table_are_refused_while_other_tables_play(server, client):
    first = server.post("api/jobs/live", live(speed="1"), client)
    assert first.status_code == 202, first.text
    second = server.post("api/jobs/live", live(), client)
    assert second.status_code == 409
    assert "already playing at French Roulette Taable" in second.json()["error"]
    other = server.post("api/jobs/live", live(speed="1", table="European Roulette"), client)
    assert other.status_code == 202, other.text

    runs_before = client.get(server.url + "api/runs").json()
    for job in (first.json(), other.json()):
        assert server.post(f"api/jobs/{job['id']}/stop", {}, client).status_code == 200
        view = server.wait_job(client, job["id"])
        assert view["state"] == "stopped"
        assert "no report was made" in view["note"]
    assert client.get(server.url + "api/runs").json() == runs_before
    # Nor is the host's graph of them kept.
    assert not list((server.data_dir / "graphs").glob("live-*.png"))
    # The table is free again once its run has ended.
    again = server.post("api/jobs/live", live(), client)
    assert again.status_code == 202
    assert server.wait_job(client, again.json()["id"])["state"] == "done"


def test_runs_at_several_tables_at_once_each_keep_their_own_clock_and_record(server, client):
    tables = [dict(TABLE), dict(TABLE, table="European Roulette"),
              dict(casino="Harrowgate Lounge", table="Speed Roulette", currency="GBP")]
    jobs = [server.post("api/jobs/live", live(**t, seed=str(seed)), client).json()
            for seed, t in enumerate(tables)]
    estimates = [server.post("api/jobs/estimate", ESTIMATE, client).json() for _ in range(2)]
    views = [server.wait_job(client, job["id"]) for job in jobs]
    for estimate in estimates:
        # Each estimate counted its own 10000 simulated runs, none of the other's.
        assert server.wait_job(client, estimate["id"])["progress"] == dict(done=10000, total=10000)
    for table, view in zip(tables, views):
        assert view["state"] == "done", view
        # The strategy timed the run on this table's own clock.
        assert view["result"]["record"]["total_time"] == view["table"]["table_time"]
        run = client.get(f"{server.url}api/runs/{view['result']['run_id']}").json()
        # Each record holds its own table's curve, ending at its own balance.
        assert run["table_name"] == table["table"]
        assert run["balances"][-1] == run["balance"] == view["result"]["record"]["balance"]
        assert view["points"][1:] == [list(point) for point in zip(run["spins"], run["balances"])]


@pytest.mark.parametrize("kind, changes, field, message", [
    ("estimate", dict(goal="-5"), "goal", "Goal must be greater than 0, not -5"),
    ("estimate", dict(base_unit="500"), "base_unit", "Base unit 500 is more than the balance 100"),
    ("estimate", dict(max_loss="abc"), "max_loss", "Max loss must be a number written with digits"),
    ("estimate", dict(strategy="Halvarine"), "strategy", "Halvarine is not installed in the reference host"),
    ("search", dict(table="No Such Table"), "table", "no table 'No Such Table'"),
    ("live", dict(speed="0"), "speed", "above 0"),
    ("live", dict(seed="1.5"), "seed", "whole number"),
    ("live", dict(to_addr="a@b@c"), "to_addr", "not a single plain e-mail address"),
    ("live", dict(base_unit="0.3"), "base_unit", "Base unit 0.3 cannot be staked at French Roulette Taable"),
    ("outcomes", dict(base_unit="0.3"), "base_unit", "Base unit 0.3 cannot be staked at French Roulette Taable"),
    ("live", dict(base_unit="0.004"), "base_unit", "Base unit 0.004 rounds to a stake of 0.00"),
    ("outcomes", dict(base_unit="0.000000000001"), "base_unit", "Base unit 1e-12 rounds to a stake of 0.00"),
    ("live", dict(path="/etc/passwd"), "path", "unknown field 'path'"),
    ("answer", dict(goal="-1"), "goal", "Goal must be greater than 0, not -1"),
    ("answer", dict(goals="10, x"), "goals", "Goals to compare: 'x' is not a number written with digits"),
    ("answer", dict(goals=["10"]), "goals", "Goals to compare: write up to 8 amounts separated by commas"),
    ("answer", dict(max_losses="50, 0"), "max_losses", "Max losses to compare: Max loss must be greater than 0"),
    ("answer", dict(max_losses=", ".join(map(str, range(1, 11)))), "max_losses", "at most 8 amounts, not 10"),
    ("answer", dict(evening="0"), "evening", "Runs in an evening must be a whole number from 1 to 200, not '0'"),
    ("answer", dict(evening="2.5"), "evening", "Runs in an evening must be a whole number from 1 to 200"),
    ("answer", dict(evening="201"), "evening", "Runs in an evening must be a whole number from 1 to 200"),
    ("answer", dict(bankroll="500"), "target", "Bankroll and Target go together"),
    ("answer", dict(target="600"), "bankroll", "Bankroll and Target go together"),
    ("answer", dict(bankroll="-5", target="600"), "bankroll", "Bankroll must be an amount above zero"),
    ("answer", dict(bankroll="500", target="inf"), "target", "Target must be an amount above zero"),
    # Money beyond what is counted to the cent.
    ("estimate", dict(initial_balance="8000000000000000"), "initial_balance",
     "Initial balance 8e+15 is too large: a run may reach"),
    ("answer", dict(initial_balance="1" + "0" * 30), "initial_balance", "Initial balance 1e+30 is too large"),
    ("live", dict(goal="9000000000000"), "goal", "Goal 9000000000000 is too large"),
    ("answer", dict(goals="20, 9000000000000"), "goals", "Goals to compare: Goal 9000000000000 is too large"),
    ("answer", dict(initial_balance="6000000000000", goals="20, 2000000000000", max_losses="50, 1000000000000"),
     "goals", "Goals to compare: Goal 2000000000000 is too large: a run may reach 12000000000000"),
    # A loss limit the balance cannot pay, naming both fields.
    ("live", dict(max_loss="1000"), "max_loss",
     "Max loss 1000 is more than the initial balance 100: the money at the table would go below zero"),
    ("answer", dict(max_loss="150"), "max_loss", "Max loss 150 is more than the initial balance 100"),
    ("answer", dict(max_losses="50, 150"), "max_losses",
     "Max losses to compare: Max loss 150 is more than the initial balance 100"),
])
def test_the_server_checks_every_field_and_names_it(server, client, kind, changes, field, message):
    response = server.post("api/answer" if kind == "answer" else f"api/jobs/{kind}", form(kind, **changes), client)
    assert response.status_code == 422, response.text
    problems = {p["field"]: p["message"] for p in response.json()["problems"]}
    assert message in problems[field]
    assert "--" not in problems[field]  # the form's words, not the command line's


@pytest.mark.parametrize(("old", "new"), [
    ("max_bets = [50, 100, 150, 200, 300, 1000, 2000]", "max_bets = [50, 100, 150, 200, 300, nan, 2000]"),
    ("base_units = [0.2, 0.5, 1, 2]", "base_units = [0.2, nan]"),
    ("chips = [0.2, 0.5, 1, 2, 5, 25, 100, 500]", 'chips = ["0.2", "0.5"]'),
])
def test_a_catalogue_the_page_cannot_send_is_refused_at_start_up(tmp_path, old, new):
    # The page's catalogue is JSON, which holds no NaN: such a catalogue would answer 500 there.
    built_in = resources.files("zarvell_lab.host").joinpath("catalogue.toml").read_text(encoding="utf-8")
    path = tmp_path / "catalogue.toml"
    path.write_text(built_in.replace(old, new, 1))
    try:
        proc, _url = start_server(tmp_path / "data", "--catalogue", str(path))
    except AssertionError as refused:
        assert re.search(rf"did not start: zarvell-lab: error: catalogue file {re.escape(str(path))}: table "
                         r"'European Roulette' of 'Aldermere Casino'", str(refused))
    else:
        stop_server(proc, tmp_path / "data")
        pytest.fail("the server started with a catalogue it cannot send")


def test_the_address_in_use_is_a_clear_error(serve, tmp_path):
    busy = serve()
    with pytest.raises(AssertionError, match="cannot listen on 127.0.0.1 port .*in use"):
        start_server(tmp_path / "second", "--port", str(busy.port))


def test_an_estimate_whose_first_run_does_not_end_stops_when_asked(server, client):
    # Cent stakes against amounts of a thousand million: one simulated run takes longer than anyone
    # waits, so Stop must reach the estimate inside a run.
    amounts = dict(base_unit="0.01", initial_balance="1000000000", goal="1000000000", max_loss="1000000000")
    job = server.post("api/jobs/estimate", form("estimate", **amounts), client).json()
    server.wait_job(client, job["id"], until=lambda view: view["progress"]["total"] == 10000)
    time.sleep(1)  # well into the first run: a stop between runs would never come
    assert server.post(f"api/jobs/{job['id']}/stop", {}, client).status_code == 200
    view = server.wait_job(client, job["id"], timeout=60)
    assert view["state"] == "stopped" and view["result"] is None


@pytest.mark.parametrize("query, changes, key, text", [
    # Every base unit's analysis would take long: the answer says so and computes nothing.
    ("", dict(initial_balance="100000", goal="20000", max_loss="50000"), "note", "start Live chances"),
    # The module's estimates would take long: the exact answer comes without them.
    ("?module=1", dict(initial_balance="10000", goal="2000", max_loss="5000"), "module_note", "with Best base unit"),
    # So would the comparison over these goals and max losses: the answer comes without it.
    ("", dict(initial_balance="10000", goal="2000", max_loss="5000", goals="2000, 4000, 8000",
              max_losses="5000, 10000"), "grid_note", "give fewer"),
])
def test_an_answer_that_would_take_long_says_so_instead(server, client, query, changes, key, text):
    body = form("answer", initial_balance="1000", goal="200", max_loss="500") | changes
    answer = server.post("api/answer" + query, body, client).json()
    assert text in answer[key]
    assert "grid" not in answer and not any(row["simulator_estimate"] for row in answer["candidates"])


@pytest.mark.parametrize("query", ["", "?module=1"])
def test_the_answer_holds_the_evening_and_the_bankroll_of_every_way_to_play(server, client, query):
    from zarvell_lab import analysis
    from zarvell_lab.host import Settings, configure, use

    answer = server.post("api/answer" + query, form("answer", evening="10", bankroll="500", target="600"),
                         client).json()
    configure(settings=Settings.in_dir(server.data_dir, headless=True))
    try:
        there = analysis.compare("Aldermere Casino", "French Roulette Taable", "EUR", 100.0, 20.0, 50.0,
                                 evening_runs=10, bankroll_money=500.0, bankroll_target=600.0)
    finally:
        use(None)
    assert answer["ways"] == analysis.ways_to_play(there)
    assert answer["flat"] == analysis.flat_answer(there)
    for way in answer["ways"]:
        row, alone = analysis.way_row(answer, way), analysis.way_row(there, way)
        assert row["evening"]["chance_up"] == pytest.approx(alone["evening"]["chance_up"])
        assert row["evening"]["runs"] == 10
        assert row["bankroll"]["chance_target"] == pytest.approx(alone["bankroll"]["chance_target"])
    # Without them, the answer is the one run's.
    plain = server.post("api/answer" + query, form("answer"), client).json()
    assert not any("evening" in analysis.way_row(plain, w) for w in plain["ways"])


@pytest.mark.parametrize("goal", ["2", "40"])
def test_a_heat_map_cell_is_the_answer_at_its_own_amounts(server, client, goal):
    body = form("answer", goal=goal, goals="2, 40", max_losses="4, 50")
    cells = {(c["goal"], c["max_loss"]): c for c in server.post("api/answer", body, client).json()["grid"]}
    for (cell_goal, cell_loss), cell in cells.items():
        alone = server.post("api/answer", form("answer", goal=f"{cell_goal:g}", max_loss=f"{cell_loss:g}"),
                            client).json()
        assert [o["base_unit"] for o in cell["candidates"]] == [r["base_unit"] for r in alone["candidates"]]
        assert cell["best"]["expected_money_change"] == alone["candidates"][0]["expected_money_change"]
