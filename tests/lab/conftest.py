import json
import socket

import pytest

from support.fixtures import isolated_host, stop_signals, zarvell  # noqa: F401  (fixtures of this folder)
from zarvell_lab.cli import main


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
