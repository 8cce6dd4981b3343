"""The server's connections: each must send a whole request in time, and there are never more than it can hold.

uvicorn times out a keep-alive connection only until its first byte and a
new connection not at all, so a client that connects and stays silent, or
sends its headers a byte at a time, would hold its socket for ever; enough
of them use up the process's file descriptors, and then every accept fails
and is logged. Here every connection waits at most HEADER_SECONDS for the
head of its next request; past the cap, a new connection takes the place of
the one that has waited longest, and is refused when all of them are busy.
"""

from __future__ import annotations

import contextlib
import logging
import time

import h11
from uvicorn.protocols.http.h11_impl import H11Protocol

HEADER_SECONDS = 10.0  # for a request's head, from connecting or from the end of the last response
MAX_CONNECTIONS = 200
# Connections the event loop accepts at one go (and the kernel queues) before it runs their protocols,
# which close what is past the cap: up to a few such rounds are open beyond the cap.
BACKLOG = 32
ROUNDS_BEYOND_CAP = 3
FDS_PER_CONNECTION = 2  # its socket, and a file or database it may open while answering
FDS_RESERVED = 64  # the interpreter, the records, the jobs' files
_BUSY_BODY = b'{"error": "the server is busy; try again shortly"}'
BUSY = (b"HTTP/1.1 503 Service Unavailable\r\ncontent-type: application/json\r\nconnection: close\r\n"
        b"content-length: %d\r\n\r\n%s" % (len(_BUSY_BODY), _BUSY_BODY))


def connection_cap(max_files: int | None) -> int:
    """How many connections a process with this many file descriptors can hold."""
    if max_files is None or max_files < 0:
        return MAX_CONNECTIONS
    spare = max_files - FDS_RESERVED - ROUNDS_BEYOND_CAP * BACKLOG
    return max(4, min(MAX_CONNECTIONS, spare // FDS_PER_CONNECTION))


def open_files_limit() -> int | None:
    try:
        import resource
    except ImportError:  # Windows: no such limit per process
        return None
    soft, _ = resource.getrlimit(resource.RLIMIT_NOFILE)
    return None if soft == resource.RLIM_INFINITY else soft


class TimedH11(H11Protocol):
    """uvicorn's HTTP/1.1 protocol with a deadline for each request's head and a cap on connections."""

    max_connections = MAX_CONNECTIONS

    @classmethod
    def capped(cls, max_connections: int) -> type[TimedH11]:
        return type(cls.__name__, (cls,), {"max_connections": max_connections})

    def connection_made(self, transport) -> None:
        self._deadline = None
        super().connection_made(transport)
        self._await_request()
        # Those already closing are still in the set until the loop has let go of their sockets.
        live = [c for c in self.connections if c.transport is not None and not c.transport.is_closing()]
        if len(live) > self.max_connections:
            waiting = [c for c in live if c is not self and isinstance(c, TimedH11) and c.waiting]
            if waiting:
                min(waiting, key=lambda c: c.waiting_since).close_waiting()
            else:
                transport.write(BUSY)
                transport.close()

    @property
    def waiting(self) -> bool:
        """Between requests: nothing of the next one has been taken yet."""
        return self.cycle is None or self.cycle.response_complete

    def _await_request(self) -> None:
        self._cancel_deadline()
        self.waiting_since = time.monotonic()
        self._deadline = self.loop.call_later(HEADER_SECONDS, self.close_waiting)

    def _cancel_deadline(self) -> None:
        if self._deadline is not None:
            self._deadline.cancel()
            self._deadline = None

    def close_waiting(self) -> None:
        if self.waiting and not self.transport.is_closing():
            with contextlib.suppress(h11.LocalProtocolError):
                self.conn.send(h11.ConnectionClosed())
            self.transport.close()

    def handle_events(self) -> None:
        cycle = self.cycle
        super().handle_events()
        if self.cycle is not cycle:  # a request's head arrived
            self._cancel_deadline()

    def on_response_complete(self) -> None:
        self._await_request()  # first: a pipelined request that follows at once cancels it again
        super().on_response_complete()

    def connection_lost(self, exc) -> None:
        self._cancel_deadline()
        super().connection_lost(exc)


class Quieted(logging.Filter):
    """At most BURST records of one kind per minute; the next one after a gap says how many were left out.

    A flood of one failure (every accept refused, every request malformed)
    would otherwise fill the disk with the same lines.
    """

    BURST = 5
    WINDOW = 60.0
    KINDS = 200

    def __init__(self):
        super().__init__()
        self._seen: dict[tuple, list] = {}

    def filter(self, record: logging.LogRecord) -> bool:
        key = (record.name, record.levelno, str(record.msg)[:200])
        now = time.monotonic()
        if key not in self._seen and len(self._seen) >= self.KINDS:
            self._seen.clear()
        window = self._seen.setdefault(key, [now, 0, 0])  # start, passed, left out
        if now - window[0] >= self.WINDOW:
            if window[2]:
                record.msg = f"{record.msg} (and {window[2]} more like it in the minute before, not logged)"
            window[:] = [now, 0, 0]
        if window[1] >= self.BURST:
            window[2] += 1
            return False
        window[1] += 1
        return True


def quiet_logs(*names: str) -> None:
    quieted = Quieted()
    for name in names:
        logging.getLogger(name).addFilter(quieted)
