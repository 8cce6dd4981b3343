"""The host's live graph of a run's balance curve.

With a display it is a matplotlib window; without one (or with the `headless`
setting) it draws off screen. Either way `run()` leaves a PNG of the final
curve in the graph folder and reports its path through the host session.
"""

from __future__ import annotations

import os
import sys
from datetime import datetime
from pathlib import Path

from .curve_plot import CurveAxes, curve_title, matplotlib, offscreen_figure, save_png
from .session import current


def has_display(environ=os.environ, platform=sys.platform) -> bool:
    if platform.startswith(("linux", "freebsd", "openbsd", "netbsd")):
        return bool(environ.get("DISPLAY") or environ.get("WAYLAND_DISPLAY"))
    return True


class LiveGraph:
    def __init__(self, title, strategy_name, icon_path, initial_balance):
        self.session = current()
        self._run_before = self.session.last_run_id
        self.png_path: Path | None = None
        headless = self.session.settings.headless
        self.headless = (not has_display()) if headless is None else bool(headless)
        self._plt = None
        if not self.headless:
            self._plt = _pyplot()
            self.headless = self._plt is None
        if self.headless:
            fig = offscreen_figure()
        else:
            self._plt.ion()
            fig = self._plt.figure(num=str(title))
            _set_icon(fig, icon_path)
        self.fig = fig
        # The lab tells the session what is played; another caller gets the plain curve.
        run = self.session.run_info
        self.axes = CurveAxes(
            fig, curve_title(f"{title}: {strategy_name}", run.get("casino"), run.get("table"),
                             run.get("base_unit"), run.get("currency")),
            initial_balance, run.get("goal"), run.get("max_loss"), run.get("currency"))
        self.session.live_graph = self
        self.initial_balance = initial_balance
        self.updates = 0
        if not self.headless:
            fig.show()

    def update_graph(self, strategy_name, spins, balances, stake):
        self.updates += 1
        self.axes.show(spins, balances, stake)
        if not self.headless:
            self.fig.canvas.draw_idle()

    def keep_alive(self):
        if not self.headless:
            self.fig.canvas.flush_events()

    def save(self) -> Path:
        """The curve as it stands into its PNG file (also when the run ended in an error)."""
        run_id = self.session.last_run_id
        if run_id is not None and run_id != self._run_before:
            name = f"run-{run_id}.png"
        else:
            name = f"live-{datetime.now():%Y%m%d-%H%M%S-%f}.png"
        self.png_path = save_png(self.fig, self.session.settings.graph_dir / name)
        self.session.graph_rendered(self.png_path)
        return self.png_path

    def run(self):
        self.save()
        if not self.headless:
            # Like the host's window: stays up until the user closes it.
            self._plt.ioff()
            self._plt.show()


def _pyplot():
    """pyplot with an interactive backend, or None when only off-screen drawing works."""
    matplotlib()
    import matplotlib.pyplot as plt

    backend = plt.get_backend().lower()
    if backend in ("agg", "pdf", "ps", "svg", "cairo", "template") or backend.startswith("module://matplotlib_inline"):
        return None
    return plt


def _set_icon(fig, icon_path) -> None:
    # The host ships its icon beside its working folder; without it the window keeps its default.
    if not icon_path or not os.path.isfile(icon_path):
        return
    try:
        fig.canvas.manager.window.iconbitmap(os.fspath(icon_path))
    except Exception:
        pass
