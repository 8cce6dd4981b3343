"""What the packaging tests share: the project's make targets run for the
venv of the tests, and the host page and estimate they compare with."""
import json
import os
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
ANCHOR = '<option value="Halvarine">Halvarine</option> '
OPTION_LINE = " " * 44 + '<option value="Zarvell">Zarvell</option>'
# A short run: a goal of 5 from 100, stopped at a loss of 20.
AMOUNTS = ["--base-unit", "1", "--balance", "100", "--goal", "5", "--max-loss", "20"]
SEED = 3


def make(target, **variables):
    """`make target` for the venv running the tests (its build folder is reused)."""
    args = ["make", "--no-print-directory", "-C", str(ROOT), target, f"VENV={sys.prefix}",
            *(f"{name}={value}" for name, value in variables.items())]
    result = subprocess.run(args, capture_output=True, text=True, timeout=1800)
    assert result.returncode == 0, result.stdout[-4000:] + result.stderr[-4000:]
    return result.stdout


def estimate(python, data_dir, env=None, cwd=None):
    """What `zarvell-lab estimate --json` says of the short run's amounts with `python`."""
    command = [str(python), "-m", "zarvell_lab.cli", "estimate", "--json", "--seed", str(SEED),
               "--data-dir", str(data_dir), *AMOUNTS]
    out = subprocess.run(command, capture_output=True, text=True, check=True, env=env, cwd=cwd, timeout=600)
    return json.loads(out.stdout)


def lines_after_anchor(page):
    lines = page.split("\n")
    anchors = [i for i, line in enumerate(lines) if line.endswith(ANCHOR)]
    assert len(anchors) == 1, "the page has one Halvarine line"
    return lines[anchors[0] + 1:]


def plain_env(tmp_path, path):
    """An environment with nothing of the build's: only `path` on PATH."""
    return {"PATH": os.pathsep.join(map(str, path)), "HOME": str(tmp_path), "LANG": "C.UTF-8",
            "ZARVELL_LAB_HOME": str(tmp_path / "lab-home"), "TMPDIR": str(tmp_path)}
