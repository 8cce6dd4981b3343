"""Fixtures that several test folders use; a folder's conftest (or a test
module) imports the ones it needs, which makes them its own."""
import json
import signal
import socket
import sys
from datetime import datetime

import pytest


@pytest.fixture(autouse=True)
def isolated_host(tmp_path, monkeypatch):
    """No user settings or display leak in, and no host session outlives its test."""
    from zarvell_lab.host import use

    monkeypatch.setenv("XDG_CONFIG_HOME", str(tmp_path / "config"))
    monkeypatch.setenv("ZARVELL_LAB_HOME", str(tmp_path / "home"))
    for name in ("ZARVELL_LAB_SETTINGS", "ZARVELL_LAB_SMTP_PASSWORD", "DISPLAY", "WAYLAND_DISPLAY"):
        monkeypatch.delenv(name, raising=False)
    yield
    use(None)


@pytest.fixture(scope="session")
def zarvell():
    """The strategy module on top of the reference host."""
    from zarvell_lab.strategy import load_zarvell

    return load_zarvell()


@pytest.fixture(autouse=True)
def deep_recursion():
    """Room for the oracles' recursion over long runs."""
    limit = sys.getrecursionlimit()
    sys.setrecursionlimit(max(limit, 20000))
    yield
    sys.setrecursionlimit(limit)


@pytest.fixture
def stop_signals():
    """SIGTERM and SIGHUP as the command line has them, whatever the test runner did with them:
    a shield that fails to take one over raises instead of ending the test's process."""
    from zarvell_lab import interrupts

    saved = {signum: signal.getsignal(signum) for signum in interrupts.STOP_SIGNALS if signum != signal.SIGINT}
    for signum in saved:
        signal.signal(signum, signal.SIG_DFL)
    try:
        with interrupts.stop_signals():
            yield
    finally:
        for signum, handler in saved.items():
            signal.signal(signum, handler)


@pytest.fixture
def data(tmp_path):
    """--data-dir of a fresh data folder."""
    return ["--data-dir", str(tmp_path / "data")]


class Cli:
    def __init__(self, capsys):
        self.capsys = capsys

    def __call__(self, *argv):
        """(exit code, stdout, stderr); a usage error's SystemExit becomes its code."""
        from zarvell_lab.cli import main

        try:
            code = main([str(a) for a in argv])
        except SystemExit as exit_:
            code = exit_.code
        out, err = self.capsys.readouterr()
        return code, out, err

    def json(self, *argv):
        code, out, err = self(*argv, "--json")
        assert code == 0, err
        return json.loads(out)


@pytest.fixture
def cli(capsys, zarvell):
    return Cli(capsys)


@pytest.fixture
def closed_port() -> int:
    """A loopback port nothing listens on."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# A fixed morning, so a run's virtual hours stay on one date.
CLOCK_START = datetime(2024, 5, 6, 8, 0, 0).timestamp()


@pytest.fixture
def settings(tmp_path):
    from zarvell_lab.host import Settings

    return Settings.in_dir(tmp_path / "data", headless=True)


@pytest.fixture
def session(settings):
    from zarvell_lab.host import VirtualClock, configure, use

    s = configure(settings=settings, clock=VirtualClock(start=CLOCK_START), seed=11)
    yield s
    use(None)
