"""`install-ui`: the sample host interface in a folder, with the strategy installer run on it."""

from __future__ import annotations

from pathlib import Path

from ..host.errors import HostError
from ..host.sample_ui import OPTION_LINE, UI_FILES, copy_sample_ui, install, installer_file  # noqa: F401

NAME = "install-ui"
HELP = "copy the sample host interface into a folder and run the installer there"


def add_arguments(p) -> None:
    p.add_argument("folder", type=Path, help="folder for index.html and scripts.js (created if missing)")
    p.add_argument("--replace", action="store_true",
                   help="overwrite an index.html/scripts.js already in the folder with the samples")


def run(args) -> int:
    result = install(args.folder, args.replace)
    for path in result["copied"]:
        print(f"copied {path}")
    print(f"installer {result['installer']}")
    if result["installer_output"]:
        print(f"installer said: {result['installer_output']}")
    if result["added"] < 1:
        raise HostError(f"the Zarvell option was not added to {result['folder'] / 'index.html'}")
    page = result["folder"] / "index.html"
    print(f"added the Zarvell option to {page}")
    if result["offered"] == 1:
        print("the page offers the Zarvell option once")
    else:
        # The installer adds a line at every run, as the host's own installer does.
        print(f"the page now offers the Zarvell option {result['offered']} times; "
              f"--replace starts again from the sample page")
    return 0
