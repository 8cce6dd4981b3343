import socket
from datetime import datetime

import pytest

from support.fixtures import isolated_host, stop_signals, zarvell  # noqa: F401  (fixtures of this folder)
from zarvell_lab.host import Settings, SmtpSettings, VirtualClock, configure, use

# A fixed morning, so a run's virtual hours stay on one date.
CLOCK_START = datetime(2024, 5, 6, 8, 0, 0).timestamp()


@pytest.fixture
def settings(tmp_path):
    return Settings.in_dir(tmp_path / "data", headless=True)


@pytest.fixture
def session(settings):
    s = configure(settings=settings, clock=VirtualClock(start=CLOCK_START), seed=11)
    yield s
    use(None)


class _Inbox:
    def __init__(self):
        self.envelopes = []

    async def handle_DATA(self, server, session, envelope):
        self.envelopes.append(envelope)
        return "250 OK"


def _free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.fixture
def smtp_server():
    """A real SMTP server on the loopback interface; yields (SmtpSettings, received envelopes)."""
    controller_mod = pytest.importorskip("aiosmtpd.controller")
    inbox = _Inbox()
    port = _free_port()
    controller = controller_mod.Controller(inbox, hostname="127.0.0.1", port=port)
    controller.start()
    try:
        yield SmtpSettings(host="127.0.0.1", port=port, security="none", timeout=10), inbox.envelopes
    finally:
        controller.stop()
