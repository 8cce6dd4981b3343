"""The host operations a strategy calls, with the host's positional arguments.

Every operation acts on the current host session (`zarvell_lab.host.session`).
"""

from __future__ import annotations

from .chips import fewest_chips
from .errors import HostError
from . import session as _sessions
from .session import STARTUP_MESSAGE, configure, current  # noqa: F401  (configure: for callers)
from .timefmt import hms

_FIELDS_BY_DOZEN = {1: "dozen 1", 2: "dozen 2"}
_bound_session = _sessions._bound.get


def _fibonacci_table(length):
    values = [1, 1]
    while len(values) < length:
        values.append(values[-1] + values[-2])
    return values


# A float stake overflows at about step 1474; the steps a run can reach are looked up.
_FIBONACCI = _fibonacci_table(1500)


def _fibonacci_pair(n):
    """(F(n), F(n + 1)) of the sequence 0, 1, 1, 2, ..., by doubling: O(log n) multiplications."""
    if n == 0:
        return 0, 1
    a, b = _fibonacci_pair(n >> 1)
    c = a * (2 * b - a)
    d = a * a + b * b
    return (d, c + d) if n & 1 else (c, d)


def fibonacci(step):
    """Stake multiplier: 1, 1, 2, 3, 5, 8, ... from step 0."""
    if isinstance(step, bool) or not isinstance(step, int) or step < 0:
        raise HostError(f"a progression step is an integer from 0, not {step!r}")
    if step < len(_FIBONACCI):
        return _FIBONACCI[step]
    return _fibonacci_pair(step + 1)[0]


# Every search asks this at each stake and credit, a million times and more:
# the looked-up steps are answered natively, without an interpreter frame,
# and every other call (a step past the table, another type, keywords) is
# the function above, with its answers and errors.
try:
    from .._exact import lookup_or_call
except ImportError:  # a source checkout without its compiled modules
    pass
else:
    fibonacci = lookup_or_call(tuple(_FIBONACCI), fibonacci, fibonacci.__name__,
                               f"fibonacci(step)\n--\n\n{fibonacci.__doc__}", __name__)


def get_base_units(casino, table, currency):
    return list(current().table_info(casino, table).currency(currency).base_units)


def max_bets(casino, table):
    return list(current().table_info(casino, table).max_bets)


def is_light(casino, table):
    return current().table(casino, table).is_light()


def mute(casino, table):
    session = current()
    session.table(casino, table).mute()
    session.events.append(f"muted {table}")


def speak_message():
    current().say(STARTUP_MESSAGE)


# The two questions a strategy polls with, hundreds of times a run: the session and the
# table it played last are found in line, as `current()` and `HostSession.table` find them.
def can_I_bet(casino, table):
    session = _bound_session()
    if session is None:
        session = _sessions._session
        if session is None:
            session = current()
    last = session._last
    if last is not None and last[0] == casino and last[1] == table:
        return last[2].can_bet()
    return session.table(casino, table).can_bet()


def bet_time_closed(casino, table):
    session = _bound_session()
    if session is None:
        session = _sessions._session
        if session is None:
            session = current()
    last = session._last
    if last is not None and last[0] == casino and last[1] == table:
        return last[2].betting_closed()
    return session.table(casino, table).betting_closed()


def result_check(casino, table, count):
    return current().table(casino, table).results(count)


def find_best_combination(casino, table, currency, amount, version):
    session = current()
    session.note_currency(currency)
    # Asked at every bet for the few stakes a run makes: each answer is worked out once a
    # session and catalogue, and handed out as a dict of the caller's own.
    try:
        key = (casino, table, currency, amount.__class__, amount)
        known = session.chip_combinations.get(key)
    except TypeError:  # not hashable: worked out every time
        key = known = None
    if known is not None and known[0] is session.catalogue:
        return dict(known[1])
    combination = fewest_chips(session.table_info(casino, table).currency(currency).chips, amount)
    if key is not None:
        session.chip_combinations[key] = (session.catalogue, dict(combination))
    return combination


def click_at_base_unit(casino, table, currency, chip, balance, initial_balance, version):
    session = current()
    session.note_currency(currency)
    sim = session.table(casino, table)
    sim.learn_opening(initial_balance)
    sim.select_chip(currency, chip)


def click_on_red(casino, table):
    current().table(casino, table).click("red")


def click_on_twelve(casino, table, dozen):
    try:
        field_name = _FIELDS_BY_DOZEN[dozen]
    except (KeyError, TypeError):
        raise HostError(f"the strategy bets the first or second dozen (1 or 2), not {dozen!r}") from None
    current().table(casino, table).click(field_name)


def format_time(seconds):
    """HH:MM:SS; hours go past 24 for long sessions."""
    return hms(seconds)


def save_balance(values):
    current().save_list(values)


def save_data(record):
    current().save_run(record)


def send_email(casino, table, to_addr, result, currency, base_unit, initial_balance, balance,
               goal, total_time, strategy, from_addr):
    current().send_report(casino, table, to_addr, result, currency, base_unit, initial_balance,
                          balance, goal, total_time, strategy, from_addr=from_addr)
