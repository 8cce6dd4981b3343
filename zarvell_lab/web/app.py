"""The ASGI application: the host page, its static files and the JSON and event-stream API."""

from __future__ import annotations

import asyncio
import contextlib
import ipaddress
import json
import secrets
from importlib import resources
from urllib.parse import parse_qs, urlencode

from sse_starlette.sse import EventSourceResponse
from starlette.applications import Starlette
from starlette.middleware import Middleware
from starlette.requests import Request
from starlette.responses import HTMLResponse, JSONResponse, Response
from starlette.routing import Route

from ..host.errors import HostError
from ..host.records import RECORD_FIELDS
from . import binding, forms
from .jobs import EstimateJob, ExactJob, Refused, SearchJob
from .lab import Lab
from .live_job import LiveJob
from .page import HostPage

TOKEN_HEADER = "x-zarvell-token"
SAFE_METHODS = {"GET", "HEAD", "OPTIONS"}
EVENT_INTERVAL = 0.2  # seconds between updates of a running job's stream
JOB_CLASSES = {"estimate": EstimateJob, "search": SearchJob, "exact": ExactJob, "live": LiveJob}
# Nothing outside this server: the page must work with no network at all.
CSP = ("default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
       "connect-src 'self'; font-src 'self' data:; object-src 'none'; base-uri 'none'; form-action 'none'; "
       "frame-ancestors 'none'")
STATIC = {
    # name -> (package files, path, media type)
    "style.css": ("zarvell_lab.web", "static/style.css", "text/css"),
    "favicon.svg": ("zarvell_lab.web", "static/favicon.svg", "image/svg+xml"),
    "plotly.min.js": ("plotly", "package_data/plotly.min.js", "text/javascript"),
}


def host_name(host_header: str) -> str:
    """The name or address of a Host header, without its port and brackets."""
    if host_header.startswith("["):
        return host_header[1:].partition("]")[0]
    return host_header.rpartition(":")[0] if host_header.count(":") == 1 else host_header


def is_address(name: str) -> bool:
    try:
        ipaddress.ip_address(name)
    except ValueError:
        return False
    return True


class Guard:
    """Requests must name this server in Host; state-changing ones need its token and its own Origin.

    Another site's page in the same browser can send requests here but can
    read neither the token from our page nor forge its Origin; a DNS name of
    its own pointed at us is refused by the Host check.
    """

    def __init__(self, app, token: str, allowed_hosts: list[str]):
        self.app = app
        self.token = token
        self.allowed_hosts = {h.lower() for h in allowed_hosts}

    async def __call__(self, scope, receive, send):
        if scope["type"] == "http":
            headers = {k.decode("latin-1"): v.decode("latin-1") for k, v in scope["headers"]}
            name = host_name(headers.get("host", "")).lower()
            if not (is_address(name) or name in self.allowed_hosts):
                await JSONResponse({"error": f"refused: this server does not answer to {name!r}"},
                                   status_code=400)(scope, receive, send)
                return
            problem = self._problem(headers, scope) if scope["method"] not in SAFE_METHODS else None
            if problem:
                await JSONResponse({"error": problem}, status_code=403)(scope, receive, send)
                return
        await self.app(scope, receive, send)

    def _problem(self, headers: dict, scope) -> str | None:
        origin = headers.get("origin")
        own = f"{scope.get('scheme', 'http')}://{headers.get('host', '')}"
        if origin is None:
            return "refused: the request has no Origin"
        if origin != own:
            return f"refused: a request from {origin} (only this server's own page may change anything)"
        if not secrets.compare_digest(headers.get(TOKEN_HEADER, "").encode(), self.token.encode()):
            return "refused: the request lacks this server's token (reload the page)"
        return None


class Headers:
    """Security headers on every response: a strict content policy keeps the page offline."""

    def __init__(self, app):
        self.app = app

    async def __call__(self, scope, receive, send):
        if scope["type"] != "http":
            await self.app(scope, receive, send)
            return

        async def with_headers(message):
            if message["type"] == "http.response.start":
                headers = list(message.get("headers", []))
                extra = [(b"content-security-policy", CSP.encode()), (b"x-content-type-options", b"nosniff"),
                         (b"referrer-policy", b"no-referrer"), (b"x-frame-options", b"DENY")]
                if not any(name.lower() == b"cache-control" for name, _ in headers):
                    extra.append((b"cache-control", b"no-store"))  # job states and records change
                message = dict(message, headers=[*headers, *extra])
            await send(message)

        await self.app(scope, receive, with_headers)


def create_app(lab: Lab, page: HostPage, token: str, allowed_hosts: list[str], on_shutdown=None) -> Starlette:
    menu = page.menu()

    async def index(request: Request):
        return HTMLResponse(page.html(token))

    async def scripts(request: Request):
        return Response(page.folder.joinpath("scripts.js").read_bytes(), media_type="text/javascript")

    async def static(request: Request):
        entry = STATIC.get(request.path_params["name"])
        if entry is None:
            return JSONResponse({"error": "not found"}, status_code=404)
        package, path, media = entry
        return Response(resources.files(package).joinpath(path).read_bytes(), media_type=media,
                        headers={"cache-control": "max-age=3600"})

    async def catalogue(request: Request):
        return JSONResponse(dict(menu=menu, installer_ran=page.installer_ran, tables=[
            dict(casino=t.casino, table=t.name, max_bets=list(t.max_bets),
                 zero_returns_half_even_money=t.zero_returns_half_even_money,
                 currencies={code: dict(chips=list(c.chips), base_units=list(c.base_units))
                             for code, c in t.currencies.items()})
            for t in lab.catalogue.tables()]))

    async def start(request: Request):
        kind = request.path_params["kind"]
        if kind not in JOB_CLASSES:
            return JSONResponse({"error": f"no job {kind!r}"}, status_code=404)
        try:
            body = await request.json()
        except (json.JSONDecodeError, UnicodeDecodeError):
            return JSONResponse({"error": "the request body must be JSON"}, status_code=400)
        try:
            params = forms.parse(kind, body, lab.catalogue, menu)
            job = lab.start(JOB_CLASSES[kind], params)
        except forms.Invalid as exc:
            return JSONResponse({"error": "check the fields", "problems": exc.problems}, status_code=422)
        except Refused as exc:
            return JSONResponse({"error": str(exc)}, status_code=409)
        return JSONResponse(_jsonable(job.view()[0]), status_code=202)

    def _job(request: Request):
        try:
            return lab.job(int(request.path_params["job_id"]))
        except ValueError:
            return None

    async def jobs(request: Request):
        return JSONResponse(_jsonable([job.view()[0] for job in lab.jobs()]))

    async def job_view(request: Request):
        job = _job(request)
        if job is None:
            return JSONResponse({"error": "no such job"}, status_code=404)
        return JSONResponse(_jsonable(job.view()[0]))

    async def stop(request: Request):
        job = _job(request)
        if job is None:
            return JSONResponse({"error": "no such job"}, status_code=404)
        try:
            return JSONResponse({"state": job.request_stop()})
        except Refused as exc:
            return JSONResponse({"error": str(exc)}, status_code=409)

    async def events(request: Request):
        job = _job(request)
        if job is None:
            return JSONResponse({"error": "no such job"}, status_code=404)

        async def stream():
            # A browser that reconnects says how far it got; it is sent only what came after.
            cursor = _cursor(request.headers.get("last-event-id"))
            last = None
            while True:
                running = job.state == "running"
                data, cursor = job.view(cursor)
                text = json.dumps(_jsonable(data))
                if text != last:
                    last = text
                    yield {"event": "job", "data": text, "id": urlencode(cursor)}
                if not running:
                    yield {"event": "end", "data": "{}"}
                    return
                if await request.is_disconnected():
                    return
                await asyncio.sleep(EVENT_INTERVAL)

        return EventSourceResponse(stream(), ping=15)

    async def runs(request: Request):
        try:
            rows = await asyncio.to_thread(lab.process_session.records.runs, 200)
        except HostError as exc:
            return JSONResponse({"error": str(exc)}, status_code=500)
        return JSONResponse(_jsonable([_run_row(r) for r in rows]))

    async def run_curve(request: Request):
        try:
            run_id = int(request.path_params["run_id"])
            records = lab.process_session.records
            row = await asyncio.to_thread(records.run, run_id)
            spins, balances = await asyncio.to_thread(records.curve, run_id)
        except ValueError:
            return JSONResponse({"error": "a run number is a whole number"}, status_code=400)
        except HostError as exc:
            return JSONResponse({"error": str(exc)}, status_code=404)
        return JSONResponse(_jsonable(dict(_run_row(row), spins=spins, balances=balances)))

    @contextlib.asynccontextmanager
    async def lifespan(app):
        binding.install(lab.zarvell)
        try:
            yield
        finally:
            stopped = await asyncio.to_thread(lab.stop_all)
            binding.uninstall(lab.zarvell)
            if on_shutdown is not None:
                on_shutdown(stopped)

    routes = [
        Route("/", index),
        Route("/index.html", index),
        Route("/scripts.js", scripts),
        Route("/static/{name}", static),
        Route("/api/catalogue", catalogue),
        Route("/api/jobs", jobs),
        Route("/api/jobs/{kind}", start, methods=["POST"]),
        Route("/api/jobs/{job_id}", job_view),
        Route("/api/jobs/{job_id}/stop", stop, methods=["POST"]),
        Route("/api/jobs/{job_id}/events", events),
        Route("/api/runs", runs),
        Route("/api/runs/{run_id}", run_curve),
    ]
    middleware = [Middleware(Headers), Middleware(Guard, token=token, allowed_hosts=allowed_hosts)]
    return Starlette(routes=routes, middleware=middleware, lifespan=lifespan)


def _cursor(event_id: str | None) -> dict:
    cursor = {}
    for key, values in parse_qs(event_id or "").items():
        if key in ("curve", "said", "numbers") and values[0].isdigit():
            cursor[key] = int(values[0])
    return cursor


def _run_row(row: dict) -> dict:
    keep = ("id", "saved_at", *RECORD_FIELDS, "table_name", "currency", "host_ledger")
    return {k: row.get(k) for k in keep}


def _jsonable(value):
    """JSON has no infinity: an unbounded speed goes out as "max"."""
    if isinstance(value, float) and value != value:
        return None
    if isinstance(value, float) and value in (float("inf"), float("-inf")):
        return "max"
    if isinstance(value, dict):
        return {k: _jsonable(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [_jsonable(v) for v in value]
    if value is None or isinstance(value, (str, int, float, bool)):
        return value
    return str(value)
