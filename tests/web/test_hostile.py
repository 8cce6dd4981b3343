"""Requests a careless or hostile client sends: each is refused with a short 4xx, and the server goes on."""

import asyncio
import json
import threading

import pytest
from test_server import ESTIMATE, form
from web_support import raw_exchange

from zarvell_lab.web import app
from zarvell_lab.web.guard import MAX_BODY
from zarvell_lab.web.jobs import MAX_BARS


def deep(levels):
    return "[" * levels + "]" * levels


@pytest.mark.parametrize("method, path, body, status", [
    ("POST", "api/jobs/estimate", json.dumps(ESTIMATE | {"base_unit": 10**400}), 422),  # no float holds it
    ("POST", "api/jobs/estimate", '{"goal": ' + "9" * 5000 + "}", 400),  # more digits than int() takes
    ("POST", "api/jobs/estimate", deep(5000), 400),
    ("POST", "api/jobs/estimate", b"\xff\xfe{}", 400),
    ("POST", "api/jobs/estimate", "[1, 2]", 422),
    ("POST", "api/jobs/search", json.dumps(form("search", casino=["x"])), 422),
    ("POST", "api/jobs/live", json.dumps(form("live", to_addr={"a": 1}, seed=[1])), 422),
    ("POST", "api/jobs/nothing", "{}", 404),
    ("POST", "api/answer", deep(5000), 400),
    ("POST", "api/answer", json.dumps(form("answer", casino=["x"], initial_balance=10**400)), 422),
    ("GET", "api/runs/99999999999999999999999999", None, 404),
    ("GET", "api/runs/-1", None, 404),
    ("GET", "api/runs/%D9%A1", None, 404),  # an Arabic-Indic one
    ("GET", "api/runs/12345", None, 404),
    ("GET", "api/jobs/99999999999999999999999999", None, 404),
    ("GET", "api/jobs/1_0", None, 404),
    ("POST", "api/jobs/99999999999999999999999999/stop", "{}", 404),
    ("GET", "api/nothing", None, 404),
    ("GET", "static/../../etc/passwd", None, 404),
    ("DELETE", "api/jobs", None, 405),
])
def test_a_bad_request_is_a_short_4xx_that_names_no_folder(server, client, method, path, body, status):
    response = client.request(method, server.url + path, content=body,
                              headers=server.headers(**{"Content-Type": "application/json"}))
    assert response.status_code == status, response.text
    error = response.json()["error"]
    assert 0 < len(error) < 200
    assert str(server.data_dir) not in response.text and "/" not in error
    assert "Traceback" not in server.err()


def test_a_cursor_the_server_never_sent_is_ignored(server, client):
    job = server.post("api/jobs/estimate", ESTIMATE, client).json()
    server.wait_job(client, job["id"])
    for cursor in ("curve=%C2%B2", "curve=-1&said=99999999999999999999999999", "numbers=" + "9" * 5000, "&" * 999):
        with client.stream("GET", f"{server.url}api/jobs/{job['id']}/events",
                           headers={"Last-Event-ID": cursor}) as stream:
            assert stream.status_code == 200
            data = next(line for line in stream.iter_lines() if line.startswith("data:"))
        assert json.loads(data.removeprefix("data:"))["state"] == "done"
    assert "Traceback" not in server.err()


@pytest.mark.parametrize("head, body", [
    # Refused on its Content-Length, before one byte of the body is read.
    (f"Content-Length: {200 * 1024 * 1024}", b""),
    # Without a length: read only up to the limit.
    ("Transfer-Encoding: chunked", b"".join(f"{4096:x}\r\n".encode() + b" " * 4096 + b"\r\n"
                                            for _ in range(MAX_BODY // 4096 + 2)) + b"0\r\n\r\n"),
])
def test_a_body_larger_than_any_form_is_refused_before_it_is_read(server, head, body):
    request = (f"POST /api/jobs/estimate HTTP/1.1\r\nHost: 127.0.0.1:{server.port}\r\nOrigin: {server.origin}\r\n"
               f"X-Zarvell-Token: {server.token}\r\nContent-Type: application/json\r\n{head}")
    status, answer = raw_exchange(server, request, body)
    assert status == 413, answer
    assert "at most 64 KiB" in json.loads(answer)["error"]


@pytest.mark.parametrize("path", ["api/jobs", "api/runs", "api/catalogue", "api/jobs/1/events"])
@pytest.mark.parametrize("headers, status", [
    ({"Sec-Fetch-Site": "cross-site"}, 403),  # fetch(..., {mode: "no-cors"}) from another site
    ({"Sec-Fetch-Site": "same-site"}, 403),  # another port of this machine
    ({"Sec-Fetch-Site": "same-site", "Origin": "http://127.0.0.1:1"}, 403),
    ({"Origin": "http://evil.example"}, 403),
    ({"Sec-Fetch-Site": "same-origin"}, None),  # the page's own fetch
    ({"Sec-Fetch-Site": "none"}, None),  # typed into the address bar
    ({}, None),  # a program, not a browser
])
def test_only_the_servers_own_page_reads_its_api(server, client, path, headers, status):
    if path.endswith("events"):
        server.wait_job(client, server.post("api/jobs/estimate", ESTIMATE, client).json()["id"])
    with client.stream("GET", server.url + path, headers=headers) as response:
        if status is None:
            assert response.status_code == 200
        else:
            assert response.status_code == status
            assert "only this server's own page" in json.loads(response.read())["error"]


def test_a_cross_site_visit_of_the_page_itself_is_answered(server, client):
    # Following a link from another site opens the page; it is the API that other sites may not read.
    assert client.get(server.url, headers={"Sec-Fetch-Site": "cross-site"}).status_code == 200


def test_the_job_list_is_short_and_a_jobs_distribution_is_bounded(server, client):
    # These amounts give the live analysis close to two thousand final balances.
    body = form("outcomes", base_unit="1", initial_balance="1000", goal="500", max_loss="1000")
    job = server.post("api/jobs/outcomes", body, client).json()
    view = server.wait_job(client, job["id"])
    assert view["state"] == "done", view
    for side in ("live", "simulator"):
        bars = view["result"][side]["balances"]
        assert len(bars) <= MAX_BARS
        assert sum(chance for _, chance in bars) == pytest.approx(1, abs=1e-9)
        # Merged bars keep the mean of the final balance.
        mean = sum(balance * chance for balance, chance in bars)
        assert mean == pytest.approx(1000 + view["result"][side]["expected_profit"], abs=1e-6)
    listed = {j["id"]: j for j in client.get(server.url + "api/jobs").json()}
    assert set(listed[job["id"]]) == {"id", "kind", "state", "params", "stoppable", "progress"}


@pytest.mark.parametrize("value, accepted", [
    ("10", True), (" 10 ", True), ("10.", True), (".5", True), ("12.50", True), (12.5, True), (10, True),
    ("1_0", False), ("\u0661\u0660", False), ("\uff11\uff10", False), ("1e1", False), ("0x10", False),
    ("inf", False), ("nan", False), ("Infinity", False), ("1,5", False), ("10 000", False), ("", False),
    (".", False), ("-", False), ("1" * 41, False), (True, False), (None, False), ([10], False),
    (10**400, False), (float("inf"), False),
])
def test_an_amount_is_a_plain_decimal_number(server, client, value, accepted):
    body = ESTIMATE | {"goal": value}
    response = client.post(server.url + "api/jobs/estimate", headers=server.headers(),
                           content=json.dumps(body, allow_nan=True))
    if accepted:
        assert response.status_code == 202, response.text
        assert server.wait_job(client, response.json()["id"])["params"]["goal"] == float(str(value).strip())
    else:
        assert response.status_code == 422, response.text
        (problem,) = response.json()["problems"]
        assert problem["field"] == "goal"
        assert problem["message"].startswith("Goal must be a number written with digits")


def test_a_response_is_built_and_serialised_off_the_event_loop():
    # The response waits for something only the event loop can do meanwhile: built on the loop, it could not.
    loop_ran = threading.Event()

    def produce():
        return {"loop_ran_meanwhile": loop_ran.wait(timeout=30)}

    async def both():
        building = asyncio.create_task(app._answer(produce))
        await asyncio.sleep(0)
        loop_ran.set()
        return await building

    assert json.loads(asyncio.run(both()).body) == {"loop_ran_meanwhile": True}
