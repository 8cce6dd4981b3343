"""The host page the server shows: a copy of the page template on which the real installer ran."""

from __future__ import annotations

import contextlib
import html
import os
import shutil
import tempfile
import time
from dataclasses import dataclass, field
from html.parser import HTMLParser
from importlib import resources
from pathlib import Path

from ..host import sample_ui

TEMPLATE = resources.files(__package__).joinpath("page")
TOKEN_META = '<meta name="zarvell-lab-token" content="">'
OWNER = ".owner"  # locked by the server the page belongs to, for as long as it runs
UNCLAIMED_SECONDS = 60  # a page folder without an owner file yet may be one that is being made


def _lock(handle) -> bool:
    """Lock an open file for this process without waiting; False when another process holds it."""
    try:
        if os.name == "nt":
            import msvcrt

            msvcrt.locking(handle.fileno(), msvcrt.LK_NBLCK, 1)
        else:
            import fcntl

            fcntl.flock(handle.fileno(), fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        return False
    return True


def claim(folder: Path):
    """The owner file of a page folder, locked by this process until it is closed (or the process ends)."""
    handle = open(folder / OWNER, "a+b")
    if not _lock(handle):
        handle.close()
        raise OSError(f"the page folder {folder.name} is held by another server")
    handle.write(f"{os.getpid()}\n".encode())
    handle.flush()
    return handle


def _abandoned(folder: Path) -> bool:
    """A page folder whose server is gone: the lock on its owner file is free (the system frees it when a
    process ends, however it ends)."""
    try:
        with open(folder / OWNER, "rb") as handle:
            return _lock(handle)
    except FileNotFoundError:
        with contextlib.suppress(OSError):
            return time.time() - folder.stat().st_mtime > UNCLAIMED_SECONDS
    except OSError:
        pass
    return False


def remove_abandoned(root: Path) -> list[Path]:
    """Remove the page folders that servers killed before they could clean up left behind."""
    removed = []
    for folder in sorted(root.glob("page-*")):
        if folder.is_dir() and not folder.is_symlink() and _abandoned(folder):
            shutil.rmtree(folder, ignore_errors=True)
            removed.append(folder)
    return removed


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
    owner: object = field(default=None, repr=False)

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
        if self.owner is not None:
            self.owner.close()
            self.owner = None
        shutil.rmtree(self.folder, ignore_errors=True)


def prepare(data_dir: Path, run_installer: bool = True) -> HostPage:
    """A fresh copy of the template in the data folder; the installer, in its own interpreter, edits it.

    Each start gets its own folder: the installer adds one line per process
    that imports it, so a reused page would offer the strategy twice. The
    folders of servers that were killed are removed first.
    """
    root = Path(data_dir) / "serve"
    root.mkdir(parents=True, exist_ok=True)
    remove_abandoned(root)
    folder = Path(tempfile.mkdtemp(prefix="page-", dir=root))
    owner = None
    try:
        owner = claim(folder)
        if run_installer:
            result = sample_ui.install(folder, replace=True, source=TEMPLATE)
            return HostPage(folder, True, result["installer_output"], owner)
        sample_ui.copy_sample_ui(folder, replace=True, source=TEMPLATE)
        return HostPage(folder, False, "", owner)
    except BaseException:
        if owner is not None:
            owner.close()
        shutil.rmtree(folder, ignore_errors=True)
        raise
