"""The host's progress line during live play, on stderr."""

from __future__ import annotations

import sys
import time

from .timefmt import hms


class ProgressLine:
    def __init__(self, stream=None, interval: float = 0.2, every_spins: int = 25):
        self.stream = stream if stream is not None else sys.stderr
        self.tty = getattr(self.stream, "isatty", lambda: False)()
        self.interval = interval
        self.every_spins = every_spins
        self._shown_at = 0.0
        self._pending = ""

    def spin(self, table, number: int) -> None:
        played = table.clock.time() - table.opened_at
        text = (f"{table.info.name}: spin {len(table.history)}, number {number:>2}, "
                f"table time {hms(played)}, host ledger {table.ledger.balance:.2f}")
        if self.tty:
            self._pending = text
            now = time.monotonic()
            if now - self._shown_at >= self.interval:
                self._shown_at = now
                self._write("\r\x1b[2K" + text)
        elif len(table.history) % self.every_spins == 0:
            self._pending = ""
            self._write(text + "\n")
        else:
            self._pending = text

    def message(self, text: str) -> None:
        self._write(("\r\x1b[2K" if self.tty else "") + f"host: {text}\n")

    def finish(self) -> None:
        if self._pending:
            self._write(("\r\x1b[2K" if self.tty else "") + self._pending + "\n")
            self._pending = ""

    def _write(self, text: str) -> None:
        self.stream.write(text)
        self.stream.flush()
