"""Checking what the page sends: every value is validated here, on the server.

A request is a JSON object of the session form's fields. Problems come back
per field, with the words of the command line, so the page shows each one
beside its field.
"""

from __future__ import annotations

import math

from ..host.catalogue import Catalogue
from ..host.chips import fewest_chips
from ..host.errors import HostError, InvalidAddress
from ..host.mail import check_address
from ..validation import amount_problems

STRATEGY = "Zarvell"
MAX_SPEED = 1e6
AMOUNTS = ("base_unit", "initial_balance", "goal", "max_loss")
TABLE_FIELDS = ("casino", "table", "currency")
LIVE_FIELDS = ("to_addr", "speed", "live_stats", "seed")

# Fields each job takes from the form.
FIELDS = {
    "estimate": ("strategy", *AMOUNTS),
    "search": ("strategy", *TABLE_FIELDS, "initial_balance", "goal", "max_loss"),
    "exact": ("strategy", *TABLE_FIELDS, *AMOUNTS),
    "live": ("strategy", *TABLE_FIELDS, *AMOUNTS, *LIVE_FIELDS),
}


class Invalid(Exception):
    def __init__(self, problems: list[dict]):
        super().__init__("; ".join(p["message"] for p in problems))
        self.problems = problems


def _problem(field: str, message: str) -> dict:
    return dict(field=field, message=message)


def _number(text):
    """A number from the form, or the text itself, which the amount check then names."""
    if isinstance(text, bool):
        return text
    if isinstance(text, (int, float)):
        return text
    if isinstance(text, str):
        try:
            return float(text.strip())
        except ValueError:
            return text
    return text


def parse(kind: str, body, catalogue: Catalogue, menu: list[str]) -> dict:
    """The job's parameters from a request body; raises Invalid with every problem found."""
    if not isinstance(body, dict):
        raise Invalid([_problem("form", "the request must be a JSON object of the form's fields")])
    wanted = FIELDS[kind]
    problems = [_problem(k, f"unknown field {k!r}") for k in body if k not in wanted]
    params: dict = {}

    strategy = body.get("strategy")
    if strategy != STRATEGY or STRATEGY not in menu:
        if STRATEGY not in menu:
            text = (f"{STRATEGY} is not in this page's strategy menu: the installer has not added it, "
                    "so the host does not offer it")
        elif strategy in menu:
            text = f"{strategy} is not installed in the reference host; only {STRATEGY} runs here"
        else:
            text = f"choose a strategy from the menu, not {strategy!r}"
        problems.append(_problem("strategy", text))

    info = None
    if "casino" in wanted:
        info, table_problems = _table(body, catalogue)
        problems += table_problems
        if info is not None:
            params.update(casino=info.casino, table=info.name, currency=body["currency"])

    amounts = {k: _number(body.get(k)) for k in AMOUNTS if k in wanted}
    found = amount_problems(**amounts)
    problems += [_problem(p.field, p.message) for p in found]
    params.update(amounts)

    if kind == "live":
        problems += _live(body, params)
        if not found and info is not None:
            chips = info.currency(params["currency"]).chips
            try:
                fewest_chips(chips, round(amounts["base_unit"], 2))
            except HostError as exc:
                problems.append(_problem("base_unit", f"base unit {amounts['base_unit']:g} cannot be staked "
                                                      f"at {info.name}: {exc}"))
    if problems:
        raise Invalid(problems)
    return params


def _table(body: dict, catalogue: Catalogue):
    casino, table, currency = (body.get(k) for k in TABLE_FIELDS)
    casinos = {t.casino for t in catalogue.tables()}
    if casino not in casinos:
        return None, [_problem("casino", f"no casino {casino!r} in the catalogue")]
    try:
        info = catalogue.table(casino, table)
    except HostError as exc:
        return None, [_problem("table", str(exc))]
    if currency not in info.currencies:
        offered = ", ".join(info.currencies)
        return None, [_problem("currency", f"{info.name} does not play in {currency!r} (offers {offered})")]
    return info, []


def _live(body: dict, params: dict) -> list[dict]:
    problems = []
    try:
        params["to_addr"] = check_address(body.get("to_addr"))
    except InvalidAddress as exc:
        problems.append(_problem("to_addr", str(exc)))

    speed = body.get("speed")
    if isinstance(speed, str) and speed.strip().lower() == "max":
        params["speed"] = math.inf
    else:
        value = _number(speed)
        if isinstance(value, bool) or not isinstance(value, (int, float)) or not 0 < value <= MAX_SPEED:
            problems.append(_problem("speed", f"the speed is table seconds per real second, "
                                              f"above 0 and at most {MAX_SPEED:g}, or 'max'; not {speed!r}"))
        else:
            params["speed"] = float(value)

    live_stats = body.get("live_stats", True)
    if not isinstance(live_stats, bool):
        problems.append(_problem("live_stats", f"the live graph switch is true or false, not {live_stats!r}"))
    params["live_stats"] = live_stats

    seed = body.get("seed")
    if seed in (None, ""):
        params["seed"] = None
    else:
        try:
            if isinstance(seed, (bool, float)):
                raise TypeError
            params["seed"] = int(seed)
            if not 0 <= params["seed"] < 2**63:
                raise ValueError
        except (TypeError, ValueError):
            problems.append(_problem("seed", f"the wheel's seed is a whole number from 0, or empty; not {seed!r}"))
    return problems
