"""Fixtures that several test folders use; a folder's conftest (or a test
module) imports the ones it needs, which makes them its own."""
import signal
import sys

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
