"""Starting the server in its own process, and reading what the browser logged."""

import json
import re
import shutil
import socket
import subprocess
import sys
import time
import urllib.parse
import urllib.request
from pathlib import Path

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

    def wait_job(self, client, job_id, timeout=120, until=None):
        """The job's view once it has ended (or once `until(view)` holds)."""
        until = until or (lambda view: view["state"] != "running")
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            view = client.get(f"{self.url}api/jobs/{job_id}").json()
            if until(view):
                return view
            time.sleep(0.05)
        raise AssertionError(f"job {job_id}: no such view in {timeout} s: {view}")


def start_server(data_dir, *args, env=None, **popen):
    """`zarvell-lab serve` in a fresh interpreter, on a free port; its output goes to files."""
    data_dir.mkdir(parents=True, exist_ok=True)
    out, err = data_dir / "server.out", data_dir / "server.err"
    cmd = [sys.executable, "-m", "zarvell_lab.cli", "serve", "--port", "0", "--data-dir", str(data_dir), *args]
    with open(out, "w") as stdout, open(err, "w") as stderr:
        proc = subprocess.Popen(cmd, stdout=stdout, stderr=stderr, text=True,
                                cwd=Path(__file__).parents[2], env=env, **popen)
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


def connect(server, timeout=60) -> socket.socket:
    """A plain TCP connection to the server, for what an HTTP client library would not send."""
    return socket.create_connection(("127.0.0.1", server.port), timeout=timeout)


def closed_by_server(sock) -> bool:
    """Whether the server ends the connection (reading what it may say first) within the socket's timeout."""
    try:
        while sock.recv(65536):
            pass
    except TimeoutError:
        return False
    except ConnectionResetError:
        pass
    return True


def raw_exchange(server, head: str, body: bytes = b"") -> tuple[int, bytes]:
    """Send a request as given (the server is asked to close afterwards), read the whole answer;
    its status and body."""
    with connect(server) as sock:
        sock.sendall(head.encode("latin-1") + b"\r\nConnection: close\r\n\r\n" + body)
        chunks = []
        try:
            while chunk := sock.recv(65536):
                chunks.append(chunk)
        except ConnectionResetError:
            pass
    answer = b"".join(chunks)
    status = int(answer.split(b" ", 2)[1])
    return status, answer.partition(b"\r\n\r\n")[2]


# --- the browser --------------------------------------------------------------

BROWSER = shutil.which("chromium") or shutil.which("chromium-browser")
DRIVER = shutil.which("chromedriver")


# The answer is asked for as amounts are typed: the browser logs the refusal of a half-typed one.
HALF_TYPED = re.compile(r"/api/answer - Failed to load resource: the server responded with a status of 422\b")


# A message that begins with an address is about a request to that address.
REQUEST = re.compile(r"^(https?://[^/\s]+/)")


def console_errors(browser) -> list[str]:
    # An earlier test's page can log the end of a request its server cut off after the next
    # page has opened (a busy machine delays it): only this page's own server's answers count.
    page = urllib.parse.urlsplit(browser.current_url)
    here = f"{page.scheme}://{page.netloc}/"

    def ours(message):
        request = REQUEST.match(message)
        return request is None or request.group(1) == here

    return [entry["message"] for entry in browser.get_log("browser")
            if entry["level"] == "SEVERE" and not HALF_TYPED.search(entry["message"])
            and ours(entry["message"])]


def api_json(url):
    return json.loads(urllib.request.urlopen(url, timeout=30).read())
