"""Slow, silent and too many clients, on real sockets: the server ends what does not send a request in
time, holds no more connections than its files allow, and does not flood its log."""

import contextlib
import json
import os
import time

import pytest
from web_support import closed_by_server, connect

from zarvell_lab.web.connections import BUSY, HEADER_SECONDS, Quieted, connection_cap

resource = pytest.importorskip("resource")

WAIT = HEADER_SECONDS * 6  # far more than the server may take; only a server that never closes runs into it


def test_silent_and_half_sent_connections_are_closed(server, client):
    silent = [connect(server, timeout=WAIT) for _ in range(20)]
    half = [connect(server, timeout=WAIT) for _ in range(20)]
    for sock in half:
        sock.sendall(f"GET /api/jobs HTTP/1.1\r\nHost: 127.0.0.1:{server.port}\r\nX-Half".encode())
    # One that has been answered and then says nothing more (keep-alive).
    answered = connect(server, timeout=WAIT)
    answered.sendall(f"GET /api/jobs HTTP/1.1\r\nHost: 127.0.0.1:{server.port}\r\n\r\n".encode())
    try:
        assert all(closed_by_server(sock) for sock in [*silent, *half, answered])
    finally:
        for sock in [*silent, *half, answered]:
            sock.close()
    assert client.get(server.url + "api/jobs").status_code == 200


def test_headers_sent_a_byte_at_a_time_are_cut_off(server):
    head = f"GET /api/jobs HTTP/1.1\r\nHost: 127.0.0.1:{server.port}\r\n" + "X-Slow: " + "y" * 1000 + "\r\n\r\n"
    # A byte every PACE seconds, always well within the head's deadline; the whole head would take far longer.
    pace = HEADER_SECONDS / 200
    with connect(server, timeout=pace) as sock:
        sent = 0
        with contextlib.suppress(BrokenPipeError, ConnectionResetError):
            while sent < len(head) and not closed_by_server(sock):
                sock.sendall(head[sent].encode())
                sent += 1
        assert sent < len(head)


def _few_files():
    resource.setrlimit(resource.RLIMIT_NOFILE, (256, 256))


@pytest.mark.skipif(os.name != "posix", reason="a file descriptor limit per process")
def test_more_connections_than_files_leave_the_server_answering_and_its_log_short(tmp_path, client):
    from web_support import Server, start_server, stop_server

    data_dir = tmp_path / "data"
    proc, url = start_server(data_dir, preexec_fn=_few_files)
    try:
        server = Server(proc, url, data_dir)
        held = []
        try:
            for _ in range(300):
                held.append(connect(server, timeout=WAIT))
            # New connections take the place of those that wait longest; a normal request is answered.
            response = client.get(server.url + "api/jobs")
            assert response.status_code == 200
            assert client.get(server.url).status_code == 200
            time.sleep(1)  # let any flood of accept errors show in the log
        finally:
            for sock in held:
                sock.close()
        assert client.get(server.url + "api/catalogue").status_code == 200
    finally:
        stderr = stop_server(proc, data_dir)
    assert "Too many open files" not in stderr
    assert len(stderr.splitlines()) < 20, stderr[:2000]


@pytest.mark.parametrize("limit, cap", [(None, 200), (256, 48), (1024, 200), (70, 4), (20000, 200)])
def test_the_connection_cap_leaves_files_for_the_rest_of_the_server(limit, cap):
    assert connection_cap(limit) == cap


def test_a_flood_of_one_log_line_is_cut_to_a_few_with_a_count(caplog):
    import logging

    logger = logging.getLogger("zarvell-test-flood")
    quiet = Quieted()
    logger.addFilter(quiet)
    try:
        with caplog.at_level(logging.WARNING, logger.name):
            for _ in range(1000):
                logger.warning("socket.accept() out of system resource")
            logger.warning("another message")
            assert len(caplog.records) == Quieted.BURST + 1
            for window in quiet._seen.values():
                window[0] -= Quieted.WINDOW  # as if a minute had passed
            logger.warning("socket.accept() out of system resource")
        assert caplog.records[-1].getMessage().endswith(
            f"(and {1000 - Quieted.BURST} more like it in the minute before, not logged)")
    finally:
        logger.removeFilter(quiet)


def test_the_busy_reply_is_a_whole_http_answer():
    h11 = pytest.importorskip("h11")
    client = h11.Connection(h11.CLIENT)
    client.send(h11.Request(method="GET", target="/", headers=[("host", "127.0.0.1")]))
    client.receive_data(BUSY)
    head, body, end = client.next_event(), client.next_event(), client.next_event()
    assert head.status_code == 503 and isinstance(end, h11.EndOfMessage)
    assert json.loads(body.data) == {"error": "the server is busy; try again shortly"}
