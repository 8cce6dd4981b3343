"""Live play runs on doubles only; see live_doubles."""
import time

import pytest

import support.host_stubs  # noqa: F401  (registers the host stand-ins before the extension is imported)


@pytest.fixture(autouse=True)
def no_real_sleep(monkeypatch):
    """Live play must sleep through the namespace's `time` only."""

    def refuse(seconds):
        raise AssertionError(f"real sleep of {seconds} s")

    monkeypatch.setattr(time, "sleep", refuse)
