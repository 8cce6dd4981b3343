"""A real browser shows the host's strategy menu after the installer ran."""
import shutil
import subprocess
from html.parser import HTMLParser
from pathlib import Path

import pytest

PAGE = Path(__file__).with_name("host_page")
BROWSER = shutil.which("chromium") or shutil.which("chromium-browser")


class Output(HTMLParser):
    """The text of the page's <output id="offered">, which its script fills."""

    def __init__(self):
        super().__init__()
        self.inside = False
        self.text = ""

    def handle_starttag(self, tag, attrs):
        self.inside = tag == "output" and ("id", "offered") in attrs

    def handle_endtag(self, tag):
        self.inside = False

    def handle_data(self, data):
        if self.inside:
            self.text += data


@pytest.mark.skipif(BROWSER is None, reason="chromium not found (apt-get install -y chromium)")
def test_the_menu_offers_zarvell_right_after_halvarine(host, tmp_path):
    for name in ("index.html", "scripts.js"):
        shutil.copy(PAGE / name, host.folder)
    assert host("import Add_strategy_Zarvell").stdout == ""

    dom = subprocess.run(
        [BROWSER, "--headless", "--no-sandbox", "--disable-gpu",
         f"--user-data-dir={tmp_path / 'profile'}", "--dump-dom",
         (host.folder / "index.html").as_uri()],
        capture_output=True, text=True, timeout=120, check=True,
    ).stdout
    output = Output()
    output.feed(dom)
    assert output.text.split(",") == [
        "Martens=Martens", "Halvarine=Halvarine", "Zarvell=Zarvell", "Quillon=Quillon"]
    assert (host.folder / "scripts.js").read_bytes() == (PAGE / "scripts.js").read_bytes()
