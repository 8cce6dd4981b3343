"""Drawing a balance curve with matplotlib, on screen or into a PNG file."""

from __future__ import annotations

import contextlib
import os
import secrets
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


def curve_title(head: str, casino=None, table=None, base_unit=None, currency=None) -> str:
    """"head", then the casino, table and base unit on a second line when they are known."""
    where = ", ".join(str(x) for x in (casino, table) if x)
    unit = f"base unit {base_unit:g}{' ' + currency if currency else ''}" if base_unit is not None else ""
    detail = " · ".join(x for x in (where, unit) if x)
    return f"{head}\n{detail}" if detail else head


class CurveAxes:
    """The balance line, the start balance, the goal and the loss floor, and the last stake.

    The legend sits to the right of the axes, so it never covers the curve.
    """

    def __init__(self, fig, title: str, initial_balance, goal=None, max_loss=None, currency=None):
        self.ax = fig.add_subplot()
        self.ax.set_title(title)
        self.ax.set_xlabel("spin")
        self.ax.set_ylabel(f"balance ({currency})" if currency else "balance")
        self.ax.grid(True, alpha=0.3)
        self.ax.axhline(initial_balance, color="grey", linewidth=1, linestyle="--",
                        label=f"start {initial_balance:.2f}")
        if goal is not None:
            self.ax.axhline(initial_balance + goal, color="tab:green", linewidth=1, linestyle="--",
                            label=f"goal {initial_balance + goal:.2f}")
        if max_loss is not None:
            self.ax.axhline(initial_balance - max_loss, color="tab:red", linewidth=1, linestyle="--",
                            label=f"loss floor {initial_balance - max_loss:.2f}")
        (self.line,) = self.ax.plot([0], [initial_balance], color="tab:blue", linewidth=1.5, label="balance")
        self.ax.legend(loc="upper left", bbox_to_anchor=(1.01, 1.0), borderaxespad=0.0, fontsize="small")
        fig.subplots_adjust(right=0.76, top=0.86)
        self.note = self.ax.text(0.99, 0.02, "", transform=self.ax.transAxes, ha="right", va="bottom")

    def show(self, spins, balances, stake=None) -> None:
        self.line.set_data(spins, balances)
        if stake is not None:
            self.note.set_text(f"stake {stake:.2f}" if stake else "")
        self.ax.relim()
        self.ax.autoscale_view()


def curve_figure(title: str, spins, balances, initial_balance, goal=None, max_loss=None, currency=None):
    fig = offscreen_figure()
    CurveAxes(fig, title, initial_balance, goal, max_loss, currency).show(spins, balances)
    return fig


def save_png(fig, path: str | Path) -> Path:
    """The figure into `path`, whole or not at all: drawn into a file of its own beside it and
    put in its place once written, so that a full disk or an interrupt leaves no part-written
    file behind, and an earlier file of that name as it was."""
    path = Path(path)
    part = path.with_name(f".{path.name}.{secrets.token_hex(4)}.part")
    try:
        path.parent.mkdir(parents=True, exist_ok=True)
        with open(os.open(part, os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_BINARY", 0), 0o666), "wb") as f:
            fig.savefig(f, format=path.suffix[1:].lower() or "png")
        os.replace(part, path)
    except OSError as exc:
        raise HostError(f"cannot write the graph {path}: {exc.strerror}") from None
    finally:
        with contextlib.suppress(OSError):
            part.unlink(missing_ok=True)
    return path
