"""Starting the server: the page with the installer run on it, a loopback socket, uvicorn."""

from __future__ import annotations

import ipaddress
import secrets
import socket
import sys

from ..host.catalogue import Catalogue
from ..host.errors import HostError
from ..host.mail import is_loopback
from ..strategy import load_zarvell
from .page import prepare

def is_wildcard(host: str) -> bool:
    try:
        return ipaddress.ip_address(host).is_unspecified
    except ValueError:
        return False


def allowed_hosts(host: str) -> list[str]:
    """Names the server answers to in the Host header, besides IP addresses.

    A page on another site can point its own DNS name at us; refusing names
    we do not know keeps it from reading our page (and its token).
    """
    names = {"localhost", host.lower()}
    if is_wildcard(host):
        names |= {socket.gethostname().lower(), socket.getfqdn().lower()}
    return sorted(n for n in names if not is_wildcard(n))


def bind(host: str, port: int) -> socket.socket:
    try:
        family, kind, proto, _, address = socket.getaddrinfo(host, port, type=socket.SOCK_STREAM)[0]
    except socket.gaierror as exc:
        raise HostError(f"cannot listen on {host!r}: {exc.strerror}") from None
    sock = socket.socket(family, kind, proto)
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind(address)
        sock.listen(128)
    except OSError as exc:
        sock.close()
        hint = " (choose another with --port; 0 picks a free one)" if exc.errno in (98, 48, 10048) else ""
        raise HostError(f"cannot listen on {host} port {port}: {exc.strerror}{hint}") from None
    sock.set_inheritable(True)
    return sock


def url_of(sock: socket.socket) -> str:
    host, port = sock.getsockname()[:2]
    return f"http://[{host}]:{port}/" if ":" in host else f"http://{host}:{port}/"


def serve(args, settings) -> int:
    """The page for `args` (host, port, skip_installer, open) with the command's `settings`."""
    import uvicorn

    from .app import create_app
    from .connections import BACKLOG, TimedH11, connection_cap, open_files_limit, quiet_logs
    from .guard import Names
    from .lab import Lab

    catalogue = Catalogue.load(settings.catalogue_path) if settings.catalogue_path else Catalogue.builtin()
    zarvell = load_zarvell()
    page = prepare(settings.data_dir, run_installer=not args.skip_installer)
    try:
        menu = page.menu()
        if "Zarvell" not in menu:
            why = "the installer was skipped" if args.skip_installer else \
                f"the installer did not add it ({page.installer_output or 'it said nothing'})"
            print(f"note: the page's strategy menu does not offer Zarvell: {why}", file=sys.stderr)
        sock = bind(args.host, args.port)
        url = url_of(sock)
        if not is_loopback(args.host):
            print("\n".join([
                "!" * 72,
                f"WARNING: listening on {args.host}, not only on this machine (loopback).",
                "Anyone who can reach this address can open the page and start and stop runs.",
                "!" * 72]), file=sys.stderr, flush=True)
        lab = Lab(zarvell, settings, catalogue)

        def on_shutdown(stopped: int) -> None:
            # Here, not only below: the server ends its process by the signal that stopped it.
            page.remove()
            if stopped:
                print(f"stopped {stopped} running job(s); stopped live runs made no report", flush=True)

        names = Names(args.host, allowed_hosts(args.host), sock.getsockname()[1])
        app = create_app(lab, page, secrets.token_urlsafe(32), names, on_shutdown)
        print(f"Zarvell lab: the reference host's page is at {url}", flush=True)
        print(f"records: {settings.db_path}  (Ctrl+C stops the server)", flush=True)
        if args.open:
            import webbrowser

            webbrowser.open(url)
        config = uvicorn.Config(app, log_level="warning", access_log=False, lifespan="on", loop="asyncio",
                                backlog=BACKLOG, http=TimedH11.capped(connection_cap(open_files_limit())))
        quiet_logs("uvicorn.error", "asyncio")
        uvicorn.Server(config).run(sockets=[sock])
    finally:
        page.remove()
    return 0
