"""One record of every call the strategy module makes into its doubles, and
the faults it can inject into them."""
import decimal
import fractions
from dataclasses import dataclass

NUMBERS = (int, float, bool, decimal.Decimal, fractions.Fraction)


class Injected(Exception):
    """The fault a double raises on purpose: args are the operation and the
    number of the call; it reads as the operation."""

    def __str__(self):
        return str(self.args[0])


class ScriptExhausted(RuntimeError):
    pass


def freeze(value):
    """A value as the host saw it at that moment: type and exact value, with
    lists copied, so later changes to the run's lists do not show."""
    if isinstance(value, list):
        return ("list", tuple(freeze(v) for v in value))
    if isinstance(value, tuple):
        return ("tuple", tuple(freeze(v) for v in value))
    if isinstance(value, dict):
        return ("dict", tuple((freeze(k), freeze(v)) for k, v in value.items()))
    if isinstance(value, NUMBERS):
        return (type(value).__name__, repr(value))
    return (type(value).__name__, value)


def snapshot(value):
    """Lists and dicts copied, everything else the same object."""
    if isinstance(value, list):
        return [snapshot(v) for v in value]
    if isinstance(value, tuple):
        return tuple(snapshot(v) for v in value)
    if isinstance(value, dict):
        return {k: snapshot(v) for k, v in value.items()}
    return value


@dataclass
class Call:
    name: str
    args: tuple    # as they stood at the call
    kwargs: dict
    raw: tuple     # the argument objects themselves, for identity checks

    def key(self):
        return (self.name, freeze(self.args), freeze(self.kwargs))


class Recorder(list):
    """The calls into the doubles, in order. The call numbered `fail_at`, or
    the first call of the operation `fail_on`, raises Injected; a call past
    `limit` raises ScriptExhausted; calls after a fault are kept in `after`
    (there should be none). With `copies` false the arguments are kept as
    they are, not copied: the leak tests count every byte a call leaves."""

    def __init__(self, fail_at=None, fail_on=None, limit=None, copies=True):
        super().__init__()
        self.fail_at, self.fail_on, self.limit, self.copies = fail_at, fail_on, limit, copies
        self.raised = None
        self.after = []

    @property
    def count(self):
        return len(self)

    def names(self):
        return [c.name for c in self if isinstance(c, Call)]

    def calls(self, name):
        return [c for c in self if isinstance(c, Call) and c.name == name]

    def last(self, name):
        return self.calls(name)[-1]

    def record(self, name, *args, **kwargs):
        copy = snapshot if self.copies else (lambda value: value)
        self.hit(name, Call(name, copy(args), copy(kwargs), args))

    def hit(self, name, call=None):
        """Records a call of `name` (without arguments unless `call` says);
        the one place a fault is raised."""
        self.append(call if call is not None else Call(name, (), {}, ()))
        if self.raised is not None:
            self.after.append(name)
        if self.limit is not None and len(self) > self.limit:
            raise ScriptExhausted("the run went on past the script")
        if len(self) == self.fail_at or name == self.fail_on:
            self.raised = Injected(name, len(self))
            raise self.raised
