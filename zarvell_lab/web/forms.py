"""Checking what the page sends: every value is validated here, on the server.

A request is a JSON object of the session form's fields. Problems come back
per field, in the words of the form, so the page shows each one beside its
field. Numbers are read as a person writes them on a form: plain decimals
with ASCII digits, nothing that Python's own parsers also accept ("1_0",
other scripts' digits, "inf").
"""

from __future__ import annotations

import math
import re

from .. import preflight
from ..analysis import MAX_LISTED
from ..host.catalogue import Catalogue
from ..host.errors import HostError, InvalidAddress
from ..host.mail import check_address
from ..validation import FIELDS as OPTIONS, amount_problems

STRATEGY = "Zarvell"
MAX_SPEED = 1e6
AMOUNTS = ("base_unit", "initial_balance", "goal", "max_loss")
TABLE_FIELDS = ("casino", "table", "currency")
LIVE_FIELDS = ("to_addr", "speed", "live_stats", "seed")
# The form's own names of the amounts, for messages written for the command line.
LABELS = {"base_unit": "Base unit", "initial_balance": "Initial balance", "goal": "Goal", "max_loss": "Max loss"}
PLAIN_DECIMAL = re.compile(r"[+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)", re.ASCII)
WHOLE_NUMBER = re.compile(r"[0-9]{1,19}", re.ASCII)
MAX_NUMBER_TEXT = 40  # characters; more is not an amount anyone types
MAX_TEXT = 320  # an address is at most 254 characters

# Fields each job takes from the form.
FIELDS = {
    "estimate": ("strategy", *AMOUNTS),
    "search": ("strategy", *TABLE_FIELDS, "initial_balance", "goal", "max_loss"),
    "exact": ("strategy", *TABLE_FIELDS, *AMOUNTS),
    "outcomes": ("strategy", *TABLE_FIELDS, *AMOUNTS),
    "live": ("strategy", *TABLE_FIELDS, *AMOUNTS, *LIVE_FIELDS),
    # The page's answer: every base unit the table offers, for these amounts (and these goals and max losses).
    # An evening of that many runs of each way to play, and a bankroll played to a target.
    "answer": (*TABLE_FIELDS, "initial_balance", "goal", "max_loss", "goals", "max_losses", "evening", "bankroll",
               "target"),
}
MAX_EVENING = 200  # runs, as compare's --evening takes them
EVENING_LABELS = {"evening": "Runs in an evening", "bankroll": "Bankroll", "target": "Target"}
# The lists of goals and max losses the answer compares too, each standing in for one amount.
LISTS = {"goals": "goal", "max_losses": "max_loss"}
LIST_LABELS = {"goals": "Goals to compare", "max_losses": "Max losses to compare"}


# Jobs about play at the table, which stakes the base unit in its chips.
STAKED = ("outcomes", "live")


class Invalid(Exception):
    def __init__(self, problems: list[dict]):
        super().__init__("; ".join(p["message"] for p in problems))
        self.problems = problems


def _problem(field: str, message: str) -> dict:
    return dict(field=field, message=message)


def shown(value) -> str:
    """A value the user sent, short enough for a message."""
    text = repr(value)
    return text if len(text) <= 40 else text[:37] + "..."


def plain_number(value) -> float | None:
    """A number of the form as a float: a JSON number, or text that is a plain decimal; else None."""
    if isinstance(value, bool):
        return None
    if isinstance(value, str):
        text = value.strip()
        if len(text) > MAX_NUMBER_TEXT or not PLAIN_DECIMAL.fullmatch(text):
            return None
        value = text
    elif not isinstance(value, (int, float)):
        return None
    try:
        number = float(value)
    except OverflowError:  # an int beyond any float
        return None
    return number if math.isfinite(number) else None


def whole_number(text) -> int | None:
    """A whole number from 0 below 2**63 written in ASCII digits, else None (ids, seeds, cursors)."""
    if not isinstance(text, str) or not WHOLE_NUMBER.fullmatch(text):
        return None
    number = int(text)
    return number if number < 2**63 else None


# The options of the amounts as a message writes them (not "--base-unit" of "--base-units" alone).
OPTION_WORDS = re.compile("|".join(rf"{re.escape(option)}(?![\w-])" for option in
                                   sorted(set(OPTIONS.values()) | {"--base-units"}, key=len, reverse=True)))


def in_form_words(message: str, option: str | None, field: str) -> str:
    """A message written for the command line, naming the form's fields instead of the options:
    the field at fault first, any other field it is weighed against in the sentence."""
    label = LABELS.get(field)
    if option and label and message.startswith(option):
        message = label + message[len(option):]
    fields = {option: name for name, option in OPTIONS.items()}
    return OPTION_WORDS.sub(lambda m: LABELS[fields.get(m.group(0), "base_unit")].lower(), message)


def _amounts(body: dict, wanted) -> tuple[dict, list[dict]]:
    amounts, problems = {}, []
    for field in AMOUNTS:
        if field not in wanted:
            continue
        number = plain_number(body.get(field))
        if number is None:
            problems.append(_problem(field, f"{LABELS[field]} must be a number written with digits and "
                                            "an optional decimal point, such as 20 or 12.50"))
        amounts[field] = number
    if not problems:
        problems = [_problem(p.field, in_form_words(p.message, p.option, p.field))
                    for p in amount_problems(**amounts)]
    return amounts, problems


def parse(kind: str, body, catalogue: Catalogue, menu: list[str]) -> dict:
    """The job's parameters from a request body; raises Invalid with every problem found."""
    if not isinstance(body, dict):
        raise Invalid([_problem("form", "the request must be a JSON object of the form's fields")])
    wanted = FIELDS[kind]
    problems = [_problem(k, f"unknown field {shown(k)}") for k in body if k not in wanted]
    params: dict = {}

    strategy = body.get("strategy")
    if "strategy" in wanted and (strategy != STRATEGY or STRATEGY not in menu):
        if STRATEGY not in menu:
            text = (f"{STRATEGY} is not in this page's strategy menu: the installer has not added it, "
                    "so the host does not offer it")
        elif strategy in menu:
            text = f"{strategy} is not installed in the reference host; only {STRATEGY} runs here"
        else:
            text = f"choose a strategy from the menu, not {shown(strategy)}"
        problems.append(_problem("strategy", text))

    info = None
    if "casino" in wanted:
        info, table_problems = _table(body, catalogue)
        problems += table_problems
        if info is not None:
            params.update(casino=info.casino, table=info.name, currency=body["currency"])

    amounts, found = _amounts(body, wanted)
    problems += found
    params.update(amounts)

    if kind in STAKED and not found and info is not None:
        # What the table's chips cannot make, live play would fail on at its first bet.
        try:
            preflight.check_stake(info, params["currency"], amounts["base_unit"], amounts["goal"],
                                  amounts["max_loss"])
        except preflight.Refused as exc:
            problems.append(_problem("base_unit", in_form_words(str(exc), exc.option, "base_unit")))
    if kind == "live":
        problems += _live(body, params)
    for field in LISTS:
        if field in wanted:
            params[field], found = _listed(body, field, amounts)
            problems += found
    if "evening" in wanted:
        problems += _evening(body, params)
    if not problems and params.get("goals") and params.get("max_losses"):
        # The largest goal with the largest max loss reaches furthest of the heat map's cells.
        widest = dict(amounts, goal=max(params["goals"]), max_loss=max(params["max_losses"]))
        for found in amount_problems(**widest, varied=tuple(LISTS.values()))[:1]:
            field = next((name for name, amount in LISTS.items() if amount == found.field), found.field)
            problems.append(_problem(field, f"{LIST_LABELS.get(field, LABELS[found.field])}: "
                                            f"{in_form_words(found.message, found.option, found.field)}"))
    if problems:
        raise Invalid(problems)
    return params


def _listed(body: dict, field: str, amounts: dict) -> tuple[list[float] | None, list[dict]]:
    """A list of goals or max losses, written as "10, 20, 40"; None when the field is empty."""
    text, label = body.get(field), LIST_LABELS[field]
    if text in (None, ""):
        return None, []
    if not isinstance(text, str) or len(text) > MAX_LISTED * (MAX_NUMBER_TEXT + 2):
        return None, [_problem(field, f"{label}: write up to {MAX_LISTED} amounts separated by commas, "
                                      "such as 10, 20, 40")]
    items = [item.strip() for item in text.split(",")]
    numbers = [plain_number(item) for item in items]
    bad = [item for item, number in zip(items, numbers) if number is None]
    if bad:
        return None, [_problem(field, f"{label}: {shown(bad[0])} is not a number written with digits and an "
                                      "optional decimal point, such as 20 or 12.50")]
    values = sorted(set(numbers))
    if len(values) > MAX_LISTED:
        return None, [_problem(field, f"{label}: at most {MAX_LISTED} amounts, not {len(values)}")]
    if any(amounts.get(name) is None for name in ("initial_balance", "goal", "max_loss")):
        return values, []  # the amounts' own problems are told already
    for value in values:
        found = amount_problems(**dict(amounts, **{LISTS[field]: value}), varied=(LISTS[field],))
        if found:
            message = in_form_words(found[0].message, found[0].option, found[0].field)
            return None, [_problem(field, f"{label}: {message}")]
    return values, []


def _evening(body: dict, params: dict) -> list[dict]:
    """The evening's runs, and the bankroll with its target; each None when its field is empty."""
    problems = []
    text = body.get("evening")
    if isinstance(text, int) and not isinstance(text, bool):
        text = str(text)
    params["evening"] = None
    if text not in (None, ""):
        runs = whole_number(text)
        if runs is None or not 1 <= runs <= MAX_EVENING:
            problems.append(_problem("evening", f"{EVENING_LABELS['evening']} must be a whole number from 1 to "
                                                f"{MAX_EVENING}, not {shown(text)}"))
        else:
            params["evening"] = runs
    for field in ("bankroll", "target"):
        text = body.get(field)
        params[field] = None
        if text in (None, ""):
            continue
        number = plain_number(text)
        if number is None or not 0 < number <= 1e9:
            problems.append(_problem(field, f"{EVENING_LABELS[field]} must be an amount above zero written with "
                                            "digits and an optional decimal point, such as 500"))
        else:
            params[field] = number
    given = [field for field in ("bankroll", "target") if body.get(field) not in (None, "")]
    if len(given) == 1:
        missing = "target" if given == ["bankroll"] else "bankroll"
        problems.append(_problem(missing, "Bankroll and Target go together: the money you bring and the money "
                                          "you play to"))
    return problems


def _table(body: dict, catalogue: Catalogue):
    casino, table, currency = (body.get(k) for k in TABLE_FIELDS)
    for field, value in zip(TABLE_FIELDS, (casino, table, currency)):
        if not isinstance(value, str) or len(value) > MAX_TEXT:
            return None, [_problem(field, f"choose the {field} from the menu")]
    casinos = {t.casino for t in catalogue.tables()}
    if casino not in casinos:
        return None, [_problem("casino", f"no casino {shown(casino)} in the catalogue")]
    try:
        info = catalogue.table(casino, table)
    except HostError as exc:
        return None, [_problem("table", str(exc))]
    if currency not in info.currencies:
        offered = ", ".join(info.currencies)
        return None, [_problem("currency", f"{info.name} does not play in {shown(currency)} (offers {offered})")]
    return info, []


def _live(body: dict, params: dict) -> list[dict]:
    problems = []
    to_addr = body.get("to_addr")
    try:
        if not isinstance(to_addr, str) or len(to_addr) > MAX_TEXT:
            raise InvalidAddress("the report goes to one plain e-mail address, such as player@example.org")
        params["to_addr"] = check_address(to_addr)
    except InvalidAddress as exc:
        problems.append(_problem("to_addr", str(exc)))

    speed = body.get("speed")
    if isinstance(speed, str) and speed.strip().lower() == "max":
        params["speed"] = math.inf
    else:
        value = plain_number(speed)
        if value is None or not 0 < value <= MAX_SPEED:
            problems.append(_problem("speed", f"the speed is table seconds per real second, "
                                              f"above 0 and at most {MAX_SPEED:g}, or 'max'; not {shown(speed)}"))
        else:
            params["speed"] = float(value)

    live_stats = body.get("live_stats", True)
    if not isinstance(live_stats, bool):
        problems.append(_problem("live_stats", f"the live graph switch is true or false, not {shown(live_stats)}"))
    params["live_stats"] = live_stats

    seed = body.get("seed")
    if seed in (None, ""):
        params["seed"] = None
    else:
        if isinstance(seed, int) and not isinstance(seed, bool):
            seed = str(seed)
        params["seed"] = whole_number(seed.strip() if isinstance(seed, str) else seed)
        if params["seed"] is None:
            problems.append(_problem("seed", f"the wheel's seed is a whole number from 0, or empty; not {shown(seed)}"))
    return problems
