"""A sample host application for frozen builds.

It starts as the real host does: it imports the strategy's installer, which
adds the strategy to the interface page bundled with the application, then
it imports `Zarvell` on top of the reference host's `Corvane` and `Plotvane`.
It then estimates one set of amounts and plays one short live run on the
simulated table, and prints what it saw as one JSON object.
"""

from __future__ import annotations

import argparse
import contextlib
import io
import json
import math
import random
import sys
from pathlib import Path

from zarvell_lab.host.clock import VirtualClock
from zarvell_lab.host.session import HostSession, use
from zarvell_lab.host.settings import Settings
from zarvell_lab.live import LiveRun, play
from zarvell_lab.strategy import load_zarvell

AMOUNTS = dict(base_unit=1, initial_balance=100, goal=5, max_loss=20)


def start_installer() -> dict:
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed):
        import Add_strategy_Zarvell
    page = Path(Add_strategy_Zarvell.file_path_html)
    return dict(bundle=getattr(sys, "_MEIPASS", None), base_path=Add_strategy_Zarvell.base_path,
                page=page.read_text(encoding="utf-8") if page.is_file() else None,
                printed=printed.getvalue())


def estimate(zarvell, seed: int) -> float:
    random.seed(seed)
    with contextlib.redirect_stdout(sys.stderr):  # the progress line
        return zarvell.Zarvell_Percentage(*AMOUNTS.values())


def live_run(zarvell, data_dir: Path, seed: int) -> dict:
    session = use(HostSession(settings=Settings.in_dir(data_dir, headless=True),
                              clock=VirtualClock(speed=math.inf), seed=seed))
    outcome = play(zarvell, session, LiveRun(
        casino="Aldermere Casino", table="French Roulette Taable", currency="EUR",
        to_addr="player@example.org", version="frozen", **AMOUNTS))
    return dict(record=outcome.record, spins=outcome.spins, run_id=outcome.run_id, email=outcome.email)


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--data-dir", type=Path, required=True, help="folder for the run records and e-mails")
    parser.add_argument("--seed", type=int, default=7, help="seed of the simulated spins and the wheel")
    args = parser.parse_args(argv)
    report = dict(executable=sys.executable, installer=start_installer())
    zarvell = load_zarvell()
    report["estimate"] = estimate(zarvell, args.seed)
    report["live"] = live_run(zarvell, args.data_dir, args.seed)
    json.dump(report, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
