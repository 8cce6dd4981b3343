"""The ASGI application: the host page, its static files and the JSON and event-stream API."""

from __future__ import annotations

import asyncio
import contextlib
import contextvars
import json
import threading
from concurrent.futures import ThreadPoolExecutor
from collections.abc import Callable
from dataclasses import dataclass, field
from importlib import resources
from urllib.parse import parse_qs, urlencode

from sse_starlette.sse import EventSourceResponse
from starlette.applications import Starlette
from starlette.exceptions import HTTPException
from starlette.middleware import Middleware
from starlette.requests import Request
from starlette.responses import HTMLResponse, JSONResponse, Response
from starlette.routing import Route

from .._exact import COLOR_MAXIMUM_INDEX, DOZEN_MAXIMUM_INDEX
from ..host.errors import HostError
from ..host.records import RECORD_FIELDS
from .. import colours, exact, glossary, output
from . import answer as answers
from . import binding, forms
from .forms import whole_number
from .guard import MAX_BODY, Guard, Names
from .jobs import EstimateJob, ExactJob, Job, OutcomesJob, Refused, SearchJob
from .lab import Lab
from .live_job import LiveJob
from .page import HostPage

EVENT_INTERVAL = 0.2  # seconds between updates of a running job's stream
JOB_CLASSES = {"estimate": EstimateJob, "search": SearchJob, "exact": ExactJob, "outcomes": OutcomesJob,
               "live": LiveJob}
RUNS_LISTED = 200
BODY_SECONDS = 10  # to send a form's body once its headers are in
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


WATCH_INTERVAL = 0.05  # seconds between looks at whether an answer's asker is still there
PAGE_HEADER = "x-zarvell-page"  # names the page (tab) an answer is for: a newer answer replaces its older one


class AnswerDropped(Exception):
    """Raised inside an answer's work once nobody waits for it any more."""


class Lane:
    """Answers of one kind, each computed in a thread of the lane's own, a few at a time.

    The plain answers and the module's passes have a lane each, so a plain answer never waits
    behind a module's pass. An answer whose asker went away, or whose page asked again, is
    cancelled, inside its analyses too; it keeps its thread until its work has returned.
    """

    def __init__(self, name: str, workers: int):
        self.workers = workers
        self.executor = ThreadPoolExecutor(max_workers=workers, thread_name_prefix=f"zarvell-lab answer {name}")
        self._free: asyncio.Semaphore | None = None
        self._latest: dict[str, threading.Event] = {}
        self._lock = threading.Lock()

    def free(self) -> asyncio.Semaphore:
        if self._free is None:  # made in the server's own event loop
            self._free = asyncio.Semaphore(self.workers)
        return self._free

    def newest(self, page: str | None, dropped: threading.Event) -> None:
        """`dropped` is the page's newest answer: the one before is dropped."""
        if not page:
            return
        with self._lock:
            before = self._latest.get(page)
            self._latest[page] = dropped
            if len(self._latest) > 1000:  # pages long gone
                self._latest.pop(next(iter(self._latest)))
        if before is not None:
            before.set()

    def done(self, page: str | None, dropped: threading.Event) -> None:
        with self._lock:
            if page and self._latest.get(page) is dropped:
                del self._latest[page]

    def close(self) -> None:
        self.executor.shutdown(wait=False, cancel_futures=True)


@dataclass
class WebState:
    """What the endpoints share: the jobs and records, the page and its token."""

    lab: Lab
    page: HostPage
    token: str
    menu: list[str]
    on_shutdown: Callable[[int], None] | None = None
    plain_answers: Lane = field(default_factory=lambda: Lane("plain", 2))
    module_answers: Lane = field(default_factory=lambda: Lane("module", 1))


class ApiError(Exception):
    """A request refused with a short message for the page."""

    def __init__(self, status: int, message: str):
        super().__init__(message)
        self.status = status


def _state(request: Request) -> WebState:
    return request.app.state.web


async def _answer(produce, status: int = 200) -> Response:
    """A JSON response, built and serialised in a worker thread: a large one never holds up the server."""
    text = await asyncio.to_thread(lambda: json.dumps(_jsonable(produce())))
    return Response(text, status_code=status, media_type="application/json")


def _job(request: Request) -> Job:
    job_id = whole_number(request.path_params["job_id"])
    job = _state(request).lab.job(job_id) if job_id is not None else None
    if job is None:
        raise ApiError(404, "no such job")
    return job


def _run_id(request: Request) -> int:
    run_id = whole_number(request.path_params["run_id"])
    if run_id is None:
        raise ApiError(404, "no such run: a run number is a whole number from 1")
    return run_id


async def _json_body(request: Request):
    """The request's JSON, read up to the size of any form and no further."""
    chunks, size = [], 0
    try:
        async with asyncio.timeout(BODY_SECONDS):
            async for chunk in request.stream():
                size += len(chunk)
                if size > MAX_BODY:
                    raise ApiError(413, f"a request body here is at most {MAX_BODY // 1024} KiB")
                chunks.append(chunk)
    except TimeoutError:
        raise ApiError(408, "the request body did not arrive in time") from None
    try:
        return json.loads(b"".join(chunks))
    except (ValueError, RecursionError):  # not JSON, not UTF-8, nested too deep, too many digits
        raise ApiError(400, "the request body must be a JSON object of the form's fields") from None


def _public(exc: Exception, lab: Lab) -> str:
    """A host error's text without the folders of this machine."""
    text = " ".join(str(exc).split())
    for path in (lab.settings.db_path, lab.settings.data_dir):
        text = text.replace(str(path), path.name)
    return text


async def index(request: Request):
    web = _state(request)
    return HTMLResponse(web.page.html(web.token))


async def scripts(request: Request):
    return Response(_state(request).page.folder.joinpath("scripts.js").read_bytes(), media_type="text/javascript")


async def static(request: Request):
    entry = STATIC.get(request.path_params["name"])
    if entry is None:
        raise ApiError(404, "not found")
    package, path, media = entry
    return Response(resources.files(package).joinpath(path).read_bytes(), media_type=media,
                    headers={"cache-control": "max-age=3600"})


async def catalogue(request: Request):
    web = _state(request)
    tables = [dict(casino=t.casino, table=t.name, max_bets=list(t.max_bets),
                   red_limit=t.max_bets[COLOR_MAXIMUM_INDEX], dozen_limit=t.max_bets[DOZEN_MAXIMUM_INDEX],
                   zero_returns_half_even_money=t.rules.half_back_on_zero,
                   currencies={code: dict(chips=list(c.chips), base_units=list(c.base_units))
                               for code, c in t.currencies.items()})
              for t in web.lab.catalogue.tables()]
    return JSONResponse(dict(menu=web.menu, installer_ran=web.page.installer_ran, glossary=glossary.as_dict(),
                             tables=tables, chart=colours.as_dict()))


async def start(request: Request):
    web = _state(request)
    kind = request.path_params["kind"]
    if kind not in JOB_CLASSES:
        raise ApiError(404, "no such kind of job")
    body = await _json_body(request)
    params = forms.parse(kind, body, web.lab.catalogue, web.menu)
    try:
        job = web.lab.start(JOB_CLASSES[kind], params)
    except Refused as exc:
        raise ApiError(409, str(exc)) from None
    return await _answer(job.summary, status=202)


async def answer(request: Request):
    """What each base unit the table offers does to the player's money (`?module=1`: with the module's
    own choice and estimates)."""
    web = _state(request)
    body = await _json_body(request)
    params = forms.parse("answer", body, web.lab.catalogue, web.menu)
    with_module = request.query_params.get("module") == "1"
    lane = web.module_answers if with_module else web.plain_answers
    page = request.headers.get(PAGE_HEADER, "")[:100]
    dropped = threading.Event()
    lane.newest(page, dropped)
    try:
        text = await _answered(request, lane, dropped, lambda check: answers.answer(web.lab, params, with_module,
                                                                                     check=check))
    finally:
        lane.done(page, dropped)
    if text is None:  # nobody waits for it: typing never piles up analyses
        return Response(status_code=204)
    return Response(text, media_type="application/json")


async def _answered(request: Request, lane: Lane, dropped: threading.Event, produce) -> str | None:
    """`produce(check)` as JSON, computed in the lane once it has room; None once `dropped` is set or the
    asker has gone, which `check()` then raises inside the work."""

    def check():
        if dropped.is_set():
            raise AnswerDropped

    async def gone() -> bool:
        if not dropped.is_set() and await request.is_disconnected():
            dropped.set()
        return dropped.is_set()

    free = lane.free()
    while True:
        if await gone():
            return None
        try:
            await asyncio.wait_for(free.acquire(), WATCH_INTERVAL)
            break
        except TimeoutError:
            continue
    try:
        if await gone():
            return None

        def work():
            with exact.cancellable(check):
                return json.dumps(_jsonable(produce(check)))

        context = contextvars.copy_context()
        future = asyncio.get_running_loop().run_in_executor(lane.executor, context.run, work)
        while not future.done():
            await asyncio.wait([future], timeout=WATCH_INTERVAL)
            if not future.done():
                await gone()
        try:
            text = future.result()
        except AnswerDropped:
            return None
        return None if dropped.is_set() else text
    finally:
        free.release()


async def jobs(request: Request):
    lab = _state(request).lab
    return await _answer(lambda: [job.summary() for job in lab.jobs()])


async def job_view(request: Request):
    job = _job(request)
    return await _answer(lambda: job.view()[0])


async def stop(request: Request):
    job = _job(request)
    try:
        return JSONResponse({"state": job.request_stop()})
    except Refused as exc:
        raise ApiError(409, str(exc)) from None


async def events(request: Request):
    job = _job(request)

    def next_event(cursor):
        running = job.state == "running"
        data, cursor = job.view(cursor)
        return running, json.dumps(_jsonable(data)), cursor

    async def stream():
        # A browser that reconnects says how far it got; it is sent only what came after.
        cursor = _cursor(request.headers.get("last-event-id"))
        last = None
        while True:
            running, text, cursor = await asyncio.to_thread(next_event, cursor)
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
    lab = _state(request).lab
    try:
        rows = await asyncio.to_thread(lab.process_session.records.runs, RUNS_LISTED)
    except HostError as exc:
        raise ApiError(503, f"cannot read the records: {_public(exc, lab)}") from None
    return await _answer(lambda: [_run_row(r) for r in rows])


async def run_curve(request: Request):
    lab = _state(request).lab
    run_id = _run_id(request)
    records = lab.process_session.records
    try:
        row = await asyncio.to_thread(records.run, run_id)
        spins, balances = await asyncio.to_thread(records.curve, run_id)
    except HostError as exc:
        raise ApiError(404, _public(exc, lab)) from None
    return await _answer(lambda: dict(_run_row(row), spins=spins, balances=balances))


async def _refused(request: Request, exc: ApiError):
    return JSONResponse({"error": str(exc)}, status_code=exc.status)


async def _invalid(request: Request, exc: forms.Invalid):
    return JSONResponse({"error": "check the fields", "problems": exc.problems}, status_code=422)


async def _http_error(request: Request, exc: HTTPException):
    return JSONResponse({"error": exc.detail.lower()}, status_code=exc.status_code, headers=exc.headers)


@contextlib.asynccontextmanager
async def lifespan(app):
    web: WebState = app.state.web
    binding.install(web.lab.zarvell)
    try:
        yield
    finally:
        stopped = await asyncio.to_thread(web.lab.stop_all)
        for lane in (web.plain_answers, web.module_answers):
            lane.close()
        binding.uninstall(web.lab.zarvell)
        if web.on_shutdown is not None:
            web.on_shutdown(stopped)


ROUTES = [
    Route("/", index),
    Route("/index.html", index),
    Route("/scripts.js", scripts),
    Route("/static/{name}", static),
    Route("/api/catalogue", catalogue),
    Route("/api/answer", answer, methods=["POST"]),
    Route("/api/jobs", jobs),
    Route("/api/jobs/{kind}", start, methods=["POST"]),
    Route("/api/jobs/{job_id}", job_view),
    Route("/api/jobs/{job_id}/stop", stop, methods=["POST"]),
    Route("/api/jobs/{job_id}/events", events),
    Route("/api/runs", runs),
    Route("/api/runs/{run_id}", run_curve),
]


def create_app(lab: Lab, page: HostPage, token: str, names: Names, on_shutdown=None) -> Starlette:
    middleware = [Middleware(Headers), Middleware(Guard, token=token, names=names)]
    app = Starlette(routes=ROUTES, middleware=middleware, lifespan=lifespan,
                    exception_handlers={ApiError: _refused, forms.Invalid: _invalid, HTTPException: _http_error})
    app.state.web = WebState(lab, page, token, page.menu(), on_shutdown)
    return app


CURSOR_KEYS = ("curve", "said", "numbers")


def _cursor(event_id: str | None) -> dict:
    """How far a reconnecting stream got; anything else in the header is ignored."""
    cursor = {}
    try:
        fields = parse_qs((event_id or "")[:200], max_num_fields=len(CURSOR_KEYS))
    except ValueError:
        return cursor
    for key, values in fields.items():
        number = whole_number(values[0]) if key in CURSOR_KEYS else None
        if number is not None:
            cursor[key] = number
    return cursor


def _run_row(row: dict) -> dict:
    keep = ("id", "saved_at", *RECORD_FIELDS, "table_name", "currency", "host_ledger")
    return dict({k: row.get(k) for k in keep}, **_money_at_table(row))


def _money_at_table(row: dict) -> dict:
    """The player's result: the money at the table when the run ended, not the strategy's record.

    The strategy counts a stake it left on the table as lost, while the table still spins and
    pays it: its "Lost" can be a player who ended up.
    """
    ledger, start, goal = row.get("host_ledger"), row.get("initial_balance"), row.get("goal")
    if not all(isinstance(v, (int, float)) and not isinstance(v, bool) for v in (ledger, start)):
        return dict(money_final=None, money_change=None, money_result=None)  # a record without the table's ledger
    change = round(ledger - start, 2)
    if isinstance(goal, (int, float)) and goal > 0 and change >= goal:
        result = "goal reached"
    else:
        result = "up" if change > 0 else "down" if change < 0 else "even"
    return dict(money_final=ledger, money_change=change, money_result=result)


def _jsonable(value):
    """JSON has no infinity: an unbounded speed goes out as "max"."""
    return output.jsonable(value, infinity="max")
