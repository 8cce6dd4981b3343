import json
import socket

import pytest

from zarvell_lab.cli import main
from zarvell_lab.host import use


@pytest.fixture(autouse=True)
def isolated_lab(tmp_path, monkeypatch):
    """No user settings or display leak in, and no host session outlives its test."""
    monkeypatch.setenv("XDG_CONFIG_HOME", str(tmp_path / "config"))
    monkeypatch.setenv("ZARVELL_LAB_HOME", str(tmp_path / "home"))
    for name in ("ZARVELL_LAB_SETTINGS", "ZARVELL_LAB_SMTP_PASSWORD", "DISPLAY", "WAYLAND_DISPLAY"):
        monkeypatch.delenv(name, raising=False)
    yield
    use(None)


@pytest.fixture(scope="session")
def zarvell():
    from zarvell_lab.strategy import load_zarvell

    return load_zarvell()


@pytest.fixture
def data(tmp_path):
    """--data-dir of a fresh data folder."""
    return ["--data-dir", str(tmp_path / "data")]


class Cli:
    def __init__(self, capsys):
        self.capsys = capsys

    def __call__(self, *argv):
        """(exit code, stdout, stderr); a usage error's SystemExit becomes its code."""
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
