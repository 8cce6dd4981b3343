"""The sample host frozen by PyInstaller: at start-up the installer edits the
page inside the bundle (sys._MEIPASS), not the one beside the executable, and
the strategy estimates and plays a live run inside the frozen application."""
import json
import subprocess
import sys

import pytest

from packaging_support import OPTION_LINE, estimate, lines_after_anchor, plain_env

pytestmark = pytest.mark.slow

LABELS = {"Won", "Lost", "Tied", "Table Limit"}


@pytest.mark.parametrize("form", ["one-folder", "one-file"])
def test_the_frozen_host_installs_and_plays_inside_its_bundle(frozen, form, tmp_path, sample_page):
    program = frozen / "zarvell-host" / "zarvell-host" if form == "one-folder" else frozen / "zarvell-host-onefile"
    beside = program.parent / "index.html"
    beside.write_text(sample_page)
    data = tmp_path / "data"
    # No Python on the path: the application brings its own interpreter.
    result = subprocess.run([program, "--data-dir", data, "--seed", "3"], capture_output=True, text=True,
                            env=plain_env(tmp_path, ["/usr/bin", "/bin"]), cwd=tmp_path, timeout=600)
    assert result.returncode == 0, result.stderr
    report = json.loads(result.stdout)
    installer = report["installer"]

    bundle = installer["bundle"]
    assert installer["base_path"] == bundle and installer["printed"] == ""
    assert bundle != str(program.parent)
    assert lines_after_anchor(installer["page"])[0] == OPTION_LINE
    assert installer["page"].count(OPTION_LINE) == 1
    assert beside.read_text() == sample_page
    if form == "one-folder":
        assert bundle == str(program.parent / "_internal")
        assert (program.parent / "_internal" / "index.html").read_text() == installer["page"]

    assert report["estimate"] == estimate(sys.executable, tmp_path / "dev-data", cwd=tmp_path)["simulator_estimate"]
    live = report["live"]
    assert live["record"][1:6] == ["Aldermere Casino", "Zarvell", 1, 100, 5]
    assert live["record"][7] in LABELS and live["spins"] > 0
    assert (data / "records.sqlite3").is_file() and str(data / "outbox") in live["email"]
