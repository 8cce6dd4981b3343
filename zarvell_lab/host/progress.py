"""The host's progress line during live play, on stderr."""

from __future__ import annotations

import sys
import time

from .timefmt import hms


class ProgressLine:
    """On a terminal one line rewritten in place; in a log a plain line every `log_every` seconds."""

    def __init__(self, stream=None, interval: float = 0.2, log_every: float = 5.0):
        self.stream = stream if stream is not None else sys.stderr
        self.tty = getattr(self.stream, "isatty", lambda: False)()
        self.interval = interval if self.tty else log_every
        self._shown_at = time.monotonic()
        self._pending = ""
        self._last_message = None

    def spin(self, table, number: int, ahead=None) -> None:
        """After a spin; `ahead` (a zarvell_lab.ahead.Ahead) says what the run can still expect."""
        played = table.clock.time() - table.opened_at
        text = (f"{table.info.name}: spin {len(table.history)}, number {number:>2}, "
                f"table time {hms(played)}, host ledger {table.ledger.balance:.2f}")
        if ahead is not None:
            text += f", {ahead.line()}"
        self._pending = text
        now = time.monotonic()
        if now - self._shown_at >= self.interval:
            self._shown_at = now
            self._show(text)
            if not self.tty:
                self._pending = ""

    def message(self, text: str) -> None:
        # The strategy says its start-up line twice, 7 s apart: once is enough on screen.
        if text == self._last_message:
            return
        self._last_message = text
        self._write(("\r\x1b[2K" if self.tty else "") + f"host: {text}\n")

    def finish(self) -> None:
        if self._pending:
            self._write(("\r\x1b[2K" if self.tty else "") + self._pending + "\n")
            self._pending = ""

    def _show(self, text: str) -> None:
        self._write("\r\x1b[2K" + text if self.tty else text + "\n")

    def _write(self, text: str) -> None:
        self.stream.write(text)
        self.stream.flush()
