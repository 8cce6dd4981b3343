"""The sample host interface in a folder, with the strategy installer run on it: what the
`install-ui` command and the page's start-up both do."""

from __future__ import annotations

import importlib.util
import shutil
import subprocess
import sys
from importlib import resources
from pathlib import Path

from .errors import HostError

__all__ = ["INSTALLER", "UI_FILES", "OPTION_LINE", "installer_file", "copy_sample_ui", "install"]

INSTALLER = "Add_strategy_Zarvell"
UI_FILES = ("index.html", "scripts.js")
OPTION_LINE = '<option value="Zarvell">Zarvell</option>'


def installer_file() -> Path:
    found = importlib.util.find_spec(INSTALLER)
    if found is None or not found.origin:
        raise HostError(f"the installer module {INSTALLER} is not installed (build it with `make install`)")
    return Path(found.origin)


def copy_sample_ui(folder: Path, replace: bool = False, source=None) -> list[Path]:
    """Copy the sample files (or those of the `source` folder); an existing page is kept unless `replace`."""
    folder.mkdir(parents=True, exist_ok=True)
    source = source if source is not None else resources.files("zarvell_lab.host").joinpath("ui")
    copied = []
    for name in UI_FILES:
        target = folder / name
        if replace or not target.exists():
            target.write_bytes(source.joinpath(name).read_bytes())
            copied.append(target)
    return copied


def install(folder: Path, replace: bool = False, source=None) -> dict:
    folder = folder.resolve()
    copied = copy_sample_ui(folder, replace, source)
    page = folder / "index.html"
    before = page.read_text(encoding="utf-8").count(OPTION_LINE)
    module = shutil.copy2(installer_file(), folder)
    # The installer edits the index.html beside its own file, once per process:
    # a fresh interpreter, with the folder first on its path, imports our copy.
    code = f"import sys; sys.path.insert(0, {str(folder)!r}); import {INSTALLER}"
    proc = subprocess.run([sys.executable, "-I", "-c", code], capture_output=True, text=True, cwd=folder)
    if proc.returncode != 0:
        last = (proc.stderr.strip().splitlines() or ["no message"])[-1]
        raise HostError(f"importing the installer failed: {last}")
    after = page.read_text(encoding="utf-8").count(OPTION_LINE)
    return dict(folder=folder, copied=copied, installer=Path(module), added=after - before, offered=after,
                installer_output=proc.stdout.strip())
