"""Drawing a balance curve with matplotlib, on screen or into a PNG file."""

from __future__ import annotations

from pathlib import Path

from .errors import HostError


def matplotlib():
    try:
        import matplotlib as mpl
    except ImportError:
        raise HostError("drawing the balance curve needs matplotlib: pip install 'zarvell[plot]'") from None
    return mpl


def offscreen_figure():
    matplotlib()
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    fig = Figure(figsize=(9, 5), dpi=100)
    FigureCanvasAgg(fig)
    return fig


class CurveAxes:
    """The balance line, the start balance for reference, and the last stake."""

    def __init__(self, fig, title: str, initial_balance):
        self.ax = fig.add_subplot()
        self.ax.set_title(title)
        self.ax.set_xlabel("spin")
        self.ax.set_ylabel("balance")
        self.ax.grid(True, alpha=0.3)
        self.ax.axhline(initial_balance, color="grey", linewidth=1, linestyle="--", label="start balance")
        (self.line,) = self.ax.plot([0], [initial_balance], color="tab:blue", linewidth=1.5, label="balance")
        self.ax.legend(loc="upper left")
        self.note = self.ax.text(0.99, 0.02, "", transform=self.ax.transAxes, ha="right", va="bottom")

    def show(self, spins, balances, stake=None) -> None:
        self.line.set_data(spins, balances)
        if stake is not None:
            self.note.set_text(f"stake {stake:.2f}" if stake else "")
        self.ax.relim()
        self.ax.autoscale_view()


def save_curve(path: str | Path, spins, balances, initial_balance, title: str) -> Path:
    fig = offscreen_figure()
    CurveAxes(fig, title, initial_balance).show(spins, balances)
    return save_png(fig, path)


def save_png(fig, path: str | Path) -> Path:
    path = Path(path)
    try:
        path.parent.mkdir(parents=True, exist_ok=True)
        fig.savefig(path)
    except OSError as exc:
        raise HostError(f"cannot write the graph {path}: {exc.strerror}") from None
    return path
