"""The page's answers: a plain answer never waits behind the module's pass, an answer nobody waits for
any more ends its work, and the module runs only when asked for."""

import os
import threading
import time

import pytest

PAGE_HEADER = "x-zarvell-page"

httpx = pytest.importorskip("httpx")

TABLE = dict(casino="Aldermere Casino", table="French Roulette Taable", currency="EUR")
DEMO = dict(TABLE, initial_balance="100", goal="20", max_loss="50")
# The module's pass at these amounts plays its search for a second or more, close to the most
# simulated spins the page lets it play.
HEAVY = dict(TABLE, initial_balance="2000", goal="800", max_loss="1400")


def cpu_seconds(pid: int) -> float:
    """The CPU time a process has used so far, user and system."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rpartition(")")[2].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Asked(threading.Thread):
    """An answer asked for in a thread of its own, with its own connection."""

    def __init__(self, server, body, query="", timeout=120, headers=None):
        super().__init__(daemon=True)
        self.server, self.body, self.query, self.timeout = server, body, query, timeout
        self.headers = headers or {}
        self.response = self.error = None
        self.start()

    def run(self):
        try:
            with httpx.Client(timeout=self.timeout) as client:
                self.response = client.post(self.server.url + "api/answer" + self.query, json=self.body,
                                            headers=self.server.headers(**self.headers))
        except httpx.TimeoutException as exc:  # the asker gives up: its connection closes
            self.error = exc


def busy(server, seconds: float) -> float:
    """CPU seconds the server uses over a while."""
    before = cpu_seconds(server.proc.pid)
    time.sleep(seconds)
    return cpu_seconds(server.proc.pid) - before


def wait_until_busy(server):
    """Until the server has computed a tenth of a second more (the module's pass has begun), within a
    minute. CPU time used, not a share of the wall clock: on a loaded machine the server may compute
    at a fraction of a core, and a pass that took long to be noticed would end before it is replaced."""
    start, deadline = cpu_seconds(server.proc.pid), time.monotonic() + 60
    while cpu_seconds(server.proc.pid) - start < 0.1 and time.monotonic() < deadline:
        time.sleep(0.02)


@pytest.mark.parametrize("query, runs_module", [
    ("", False), ("?module=0", False), ("?module=", False), ("?module=no", False), ("?module=1", True),
])
def test_only_module_1_runs_the_module(server, client, query, runs_module):
    answer = client.post(server.url + "api/answer" + query, json=DEMO, headers=server.headers()).json()
    assert answer["with_module"] is runs_module
    assert (answer["module_choice"] is not None) is runs_module
    estimates = [row["simulator_estimate"] for row in answer["candidates"]]
    assert estimates and all((e is not None) is runs_module for e in estimates)
    assert any(row["module_choice"] for row in answer["candidates"]) is runs_module


def test_a_plain_answer_does_not_wait_behind_the_modules_pass(serve, client):
    server = serve()
    tab = {PAGE_HEADER: "tab 1"}
    heavy = Asked(server, HEAVY, "?module=1", headers=tab)
    wait_until_busy(server)
    plain = client.post(server.url + "api/answer", json=DEMO, headers=server.headers(**tab))
    assert plain.status_code == 200 and plain.json()["candidates"]
    assert heavy.is_alive()  # the module's pass is still being computed
    # The page's next pass replaces it (the plain answer did not: it is not a pass).
    newer = client.post(server.url + "api/answer?module=1", json=DEMO, headers=server.headers(**tab))
    assert newer.status_code == 200
    heavy.join()
    assert heavy.response.status_code == 204


def test_an_answer_nobody_waits_for_ends_its_work(serve, client):
    server = serve()
    heavy = Asked(server, HEAVY, "?module=1", timeout=0.5)
    heavy.join()
    assert heavy.error is not None  # the asker gave up early in the pass and closed its connection
    time.sleep(0.3)  # the server notices within a fraction of that
    assert busy(server, 1) < 0.25  # and no analysis or search goes on
    # The module's lane is free again for the next pass.
    demo = client.post(server.url + "api/answer?module=1", json=DEMO, headers=server.headers())
    assert demo.status_code == 200 and demo.json()["module_choice"] is not None


def test_a_newer_answer_for_the_same_page_replaces_the_older(serve, client):
    server = serve()
    older = Asked(server, HEAVY, "?module=1", headers={PAGE_HEADER: "tab 1"})
    wait_until_busy(server)
    newer = client.post(server.url + "api/answer?module=1", json=DEMO,
                        headers=server.headers(**{PAGE_HEADER: "tab 1"}))
    assert newer.status_code == 200 and newer.json()["module_choice"] is not None
    older.join()
    assert older.response.status_code == 204


def test_the_modules_choice_is_computed_once_per_amounts_and_table(serve, client):
    server = serve()
    asked = [client.post(server.url + "api/answer?module=1", json=DEMO, headers=server.headers()).json()
             for _ in range(2)]
    # The search draws at random: only a kept pass gives the same estimates twice.
    assert asked[0] == asked[1] and asked[0]["module_choice"] is not None
    other = client.post(server.url + "api/answer?module=1", json=DEMO | dict(goal="25"),
                        headers=server.headers()).json()
    assert other["goal"] == 25 and other != asked[0]
