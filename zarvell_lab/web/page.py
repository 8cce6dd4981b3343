"""The host page the server shows: a copy of the page template on which the real installer ran."""

from __future__ import annotations

import html
import shutil
import tempfile
from dataclasses import dataclass
from html.parser import HTMLParser
from importlib import resources
from pathlib import Path

from ..commands import install_ui

TEMPLATE = resources.files(__package__).joinpath("page")
TOKEN_META = '<meta name="zarvell-lab-token" content="">'


class _Menu(HTMLParser):
    """The option values of <select id="strategy">, in their order."""

    def __init__(self):
        super().__init__()
        self.inside = False
        self.values: list[str] = []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "select":
            self.inside = attrs.get("id") == "strategy"
        elif tag == "option" and self.inside:
            self.values.append(attrs.get("value", ""))

    def handle_endtag(self, tag):
        if tag == "select":
            self.inside = False


def strategy_menu(page_html: str) -> list[str]:
    parser = _Menu()
    parser.feed(page_html)
    return parser.values


@dataclass
class HostPage:
    folder: Path
    installer_ran: bool
    installer_output: str

    @property
    def index(self) -> Path:
        return self.folder / "index.html"

    def menu(self) -> list[str]:
        return strategy_menu(self.index.read_text(encoding="utf-8"))

    def html(self, token: str) -> str:
        """index.html as the installer left it, with this server's token for the page's requests."""
        text = self.index.read_text(encoding="utf-8")
        return text.replace(TOKEN_META, f'<meta name="zarvell-lab-token" content="{html.escape(token)}">', 1)

    def remove(self) -> None:
        shutil.rmtree(self.folder, ignore_errors=True)


def prepare(data_dir: Path, run_installer: bool = True) -> HostPage:
    """A fresh copy of the template in the data folder; the installer, in its own interpreter, edits it.

    Each start gets its own folder: the installer adds one line per process
    that imports it, so a reused page would offer the strategy twice.
    """
    root = Path(data_dir) / "serve"
    root.mkdir(parents=True, exist_ok=True)
    folder = Path(tempfile.mkdtemp(prefix="page-", dir=root))
    try:
        if run_installer:
            result = install_ui.install(folder, replace=True, source=TEMPLATE)
            return HostPage(folder, True, result["installer_output"])
        install_ui.copy_sample_ui(folder, replace=True, source=TEMPLATE)
        return HostPage(folder, False, "")
    except BaseException:
        shutil.rmtree(folder, ignore_errors=True)
        raise
