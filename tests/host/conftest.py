import socket

import pytest

from support.fixtures import isolated_host, session, settings, stop_signals, zarvell  # noqa: F401  (fixtures of this folder)
from zarvell_lab.host import SmtpSettings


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
