"""A real server in its own process, and a real headless browser, both started here."""

import os

import pytest
from web_support import BROWSER, DRIVER, Server, start_server, stop_server


@pytest.fixture
def serve(tmp_path, monkeypatch):
    """Start servers with given options; each is stopped after the test."""
    monkeypatch.setenv("XDG_CONFIG_HOME", str(tmp_path / "config"))
    monkeypatch.delenv("ZARVELL_LAB_SETTINGS", raising=False)
    started = []

    def start(*args):
        data_dir = tmp_path / f"data{len(started)}"
        proc, url = start_server(data_dir, *args)
        server = Server(proc, url, data_dir)
        started.append(server)
        return server

    yield start
    for server in started:
        server.stderr = stop_server(server.proc, server.data_dir)


@pytest.fixture(scope="module")
def server(tmp_path_factory):
    """One server for the tests of a module that need no fresh one."""
    data_dir = tmp_path_factory.mktemp("served")
    env = dict(os.environ, XDG_CONFIG_HOME=str(data_dir / "config"))
    env.pop("ZARVELL_LAB_SETTINGS", None)
    proc, url = start_server(data_dir / "data", env=env)
    yield Server(proc, url, data_dir / "data")
    stop_server(proc, data_dir / "data")


@pytest.fixture
def client():
    httpx = pytest.importorskip("httpx")
    with httpx.Client(timeout=60) as c:
        yield c


@pytest.fixture(scope="session")
def driver(tmp_path_factory):
    if BROWSER is None or DRIVER is None:
        pytest.skip("chromium and chromium-driver are needed (apt-get install chromium chromium-driver)")
    from selenium import webdriver

    options = webdriver.ChromeOptions()
    options.binary_location = BROWSER
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                "--window-size=1400,1300", f"--user-data-dir={tmp_path_factory.mktemp('profile')}"):
        options.add_argument(arg)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    browser = webdriver.Chrome(options=options, service=webdriver.ChromeService(executable_path=DRIVER))
    browser.set_script_timeout(60)
    yield browser
    browser.quit()
