"""Who may talk to the server: its own names in Host, its own page for changes and for reading the API.

Another site's page in the same browser can send requests here. It can read
neither the token from our page nor forge its Origin; a DNS name of its own
pointed at us is refused by the Host check; and the browser tells us, in
Sec-Fetch-Site and Origin, when it fetches the API for another site's page,
so such reads are refused before any work is done for them.
"""

from __future__ import annotations

import functools
import ipaddress
import re
import secrets
import socket

from starlette.responses import JSONResponse

TOKEN_HEADER = "x-zarvell-token"
SAFE_METHODS = {"GET", "HEAD", "OPTIONS"}
MAX_BODY = 64 * 1024  # a form is a few hundred bytes
# The whole Host header: a bracketed IPv6 address or a name or IPv4 address, then an optional port.
HOST_HEADER = re.compile(r"(?:\[(?P<v6>[0-9a-fA-F:.]+)\]|(?P<name>[A-Za-z0-9.-]+))(?::(?P<port>[0-9]{1,5}))?",
                         re.ASCII)
# What a browser says of our own page fetching the API, or of a user typing its address.
OWN_FETCH_SITES = {"same-origin", "none"}


def parse_host(header: str) -> tuple[str, int | None] | None:
    """The name or address and the port of a Host header, or None when it is not one."""
    found = HOST_HEADER.fullmatch(header)
    if found is None:
        return None
    port = found["port"]
    if found["v6"] is not None:
        try:
            name = str(ipaddress.IPv6Address(found["v6"]))
        except ValueError:
            return None
    else:
        name = found["name"].lower()
    return name, int(port) if port is not None else None


def _address(name: str):
    try:
        return ipaddress.ip_address(name)
    except ValueError:
        return None


@functools.lru_cache(maxsize=64)
def is_local_address(address: str) -> bool:
    """An address of this machine: one a socket can be bound to here."""
    ip = ipaddress.ip_address(address)
    if ip.is_loopback:
        return True
    if ip.is_unspecified or ip.is_multicast:
        return False
    family = socket.AF_INET6 if ip.version == 6 else socket.AF_INET
    try:
        with socket.socket(family, socket.SOCK_DGRAM) as probe:
            probe.bind((address, 0))
    except OSError:
        return False
    return True


class Names:
    """The names and addresses this server answers to."""

    def __init__(self, listening: str, names: list[str], port: int | None):
        self.names = {n.lower() for n in names}
        self.port = port
        address = _address(listening)
        self.wildcard = address is not None and address.is_unspecified
        self.listening = address

    def own(self, name: str, port: int | None) -> bool:
        if port is not None and self.port is not None and port != self.port:
            return False
        address = _address(name)
        if address is None:
            return name in self.names
        if address.is_loopback or address == self.listening:
            return True
        return self.wildcard and is_local_address(str(address))


def refusal(status: int, message: str):
    return JSONResponse({"error": message}, status_code=status)


class Guard:
    """Host must name this server; changes need its token and its own Origin; the API is read by its own page.

    A body that says it is larger than any form is refused before it is read.
    """

    def __init__(self, app, token: str, names: Names):
        self.app = app
        self.token = token
        self.names = names

    async def __call__(self, scope, receive, send):
        if scope["type"] == "http":
            problem = self.problem(scope)
            if problem is not None:
                await refusal(*problem)(scope, receive, send)
                return
        await self.app(scope, receive, send)

    def problem(self, scope) -> tuple[int, str] | None:
        headers = {k.decode("latin-1"): v.decode("latin-1") for k, v in scope["headers"]}
        host = parse_host(headers.get("host", ""))
        if host is None or not self.names.own(*host):
            return 400, "refused: this server does not answer to that Host"
        length = headers.get("content-length")
        if length is not None and (not (length.isascii() and length.isdigit()) or int(length) > MAX_BODY):
            return 413, f"refused: a request body here is at most {MAX_BODY // 1024} KiB"
        own = f"{scope.get('scheme', 'http')}://{headers['host']}"
        origin = headers.get("origin")
        if scope["method"] in SAFE_METHODS:
            if scope["path"].startswith("/api/") and (
                    headers.get("sec-fetch-site", "same-origin") not in OWN_FETCH_SITES
                    or origin not in (None, own)):
                return 403, "refused: only this server's own page may read its API"
            return None
        if origin is None:
            return 403, "refused: the request has no Origin"
        if origin != own:
            return 403, "refused: a request from another site (only this server's own page may change anything)"
        if not secrets.compare_digest(headers.get(TOKEN_HEADER, "").encode(), self.token.encode()):
            return 403, "refused: the request lacks this server's token (reload the page)"
        return None
