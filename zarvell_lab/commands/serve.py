"""`serve`: the reference host's own page, a local web app."""

from __future__ import annotations

NAME = "serve"
HELP = "the reference host's page in the browser: estimates, search, exact analysis, live runs"
DEFAULT_PORT = 8765


def add_arguments(p) -> None:
    p.add_argument("--host", default="127.0.0.1",
                   help="address to listen on (default: 127.0.0.1, this machine only)")
    p.add_argument("--port", type=int, default=DEFAULT_PORT,
                   help=f"port to listen on, 0 for any free one (default: {DEFAULT_PORT})")
    p.add_argument("--skip-installer", action="store_true",
                   help="serve the host page as shipped, without running the installer on it: "
                        "Zarvell is then not offered")
    p.add_argument("--open", action="store_true", help="open the page in the default browser")


WEB_PACKAGES = ("starlette", "sse_starlette", "uvicorn", "plotly")


def run(args) -> int:
    import importlib.util

    from ..host.errors import HostError

    missing = [name for name in WEB_PACKAGES if importlib.util.find_spec(name) is None]
    if missing:
        raise HostError(f"the page needs {', '.join(missing)}: pip install 'zarvell[web]'")
    from ..web.server import serve
    from .common import settings_from

    return serve(args, settings_from(args))
