"""A real server in its own process, and a real headless browser, both started here."""

import json
import os
import re
import shutil
import subprocess
import sys
import time
import urllib.request
from pathlib import Path

import pytest

STARTUP_SECONDS = 60
URL_LINE = re.compile(r"page is at (http://\S+)")
TOKEN = re.compile(r'<meta name="zarvell-lab-token" content="([^"]+)">')


class Server:
    def __init__(self, proc, url, data_dir):
        self.proc, self.url, self.data_dir = proc, url, data_dir
        self.origin = url.rstrip("/")
        self.port = int(self.origin.rpartition(":")[2])
        self.page = urllib.request.urlopen(url, timeout=30).read().decode()
        self.token = TOKEN.search(self.page).group(1)
        self.stderr = ""

    def err(self) -> str:
        return (self.data_dir / "server.err").read_text()

    def headers(self, **extra):
        return {"Origin": self.origin, "X-Zarvell-Token": self.token, **extra}

    def post(self, path, body, client):
        return client.post(self.url + path, json=body, headers=self.headers())

    def wait_job(self, client, job_id, timeout=120, state=None):
        """The job's view once it has ended (or reached `state`)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            view = client.get(f"{self.url}api/jobs/{job_id}").json()
            if (view["state"] == state) if state else view["state"] != "running":
                return view
            time.sleep(0.1)
        raise AssertionError(f"job {job_id} did not end in {timeout} s: {view}")


def start_server(data_dir, *args, env=None):
    """`zarvell-lab serve` in a fresh interpreter, on a free port; its output goes to files."""
    data_dir.mkdir(parents=True, exist_ok=True)
    out, err = data_dir / "server.out", data_dir / "server.err"
    cmd = [sys.executable, "-m", "zarvell_lab.cli", "serve", "--port", "0", "--data-dir", str(data_dir), *args]
    with open(out, "w") as stdout, open(err, "w") as stderr:
        proc = subprocess.Popen(cmd, stdout=stdout, stderr=stderr, text=True,
                                cwd=Path(__file__).parents[2], env=env)
    deadline = time.monotonic() + STARTUP_SECONDS
    while time.monotonic() < deadline and proc.poll() is None:
        found = URL_LINE.search(out.read_text())
        if found:
            return proc, found.group(1)
        time.sleep(0.05)
    proc.kill()
    proc.wait()
    raise AssertionError(f"the server did not start: {err.read_text()}")


def stop_server(proc, data_dir) -> str:
    proc.terminate()
    try:
        proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    return (data_dir / "server.err").read_text()


@pytest.fixture
def serve(tmp_path, monkeypatch):
    """Start servers with given options; each is stopped after the test."""
    monkeypatch.setenv("XDG_CONFIG_HOME", str(tmp_path / "config"))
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
    proc, url = start_server(data_dir / "data", env=env)
    yield Server(proc, url, data_dir / "data")
    stop_server(proc, data_dir / "data")


@pytest.fixture
def client():
    httpx = pytest.importorskip("httpx")
    with httpx.Client(timeout=60) as c:
        yield c


# --- the browser --------------------------------------------------------------

BROWSER = shutil.which("chromium") or shutil.which("chromium-browser")
DRIVER = shutil.which("chromedriver")


@pytest.fixture(scope="session")
def driver(tmp_path_factory):
    if BROWSER is None or DRIVER is None:
        pytest.skip("chromium and chromium-driver are needed (apt-get install chromium chromium-driver)")
    from selenium import webdriver

    options = webdriver.ChromeOptions()
    options.binary_location = BROWSER
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                "--window-size=1400,1800", f"--user-data-dir={tmp_path_factory.mktemp('profile')}"):
        options.add_argument(arg)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    browser = webdriver.Chrome(options=options, service=webdriver.ChromeService(executable_path=DRIVER))
    browser.set_script_timeout(60)
    yield browser
    browser.quit()


def console_errors(browser) -> list[str]:
    return [entry["message"] for entry in browser.get_log("browser") if entry["level"] == "SEVERE"]


def api_json(url):
    return json.loads(urllib.request.urlopen(url, timeout=30).read())
