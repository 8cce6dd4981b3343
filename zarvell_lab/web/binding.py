"""Names of the strategy module that each worker thread binds for itself.

`Zarvell` lives once per process and looks `Corvane`, `Plotvane`, `time`,
`datetime` and `Zarvell_Simulator` up in its own namespace at every use. The
server runs several jobs at once, each in its own thread with its own clock,
host guard and progress counter, so while it serves, each of those names holds
a stand-in that forwards to what the calling thread bound (`names(...)`), and
to the name's original value in every other thread.
"""

from __future__ import annotations

import contextlib
import contextvars

PER_THREAD = ("Corvane", "Plotvane", "time", "datetime", "Zarvell_Simulator")

_bound: contextvars.ContextVar[dict | None] = contextvars.ContextVar("zarvell_lab_web_names", default=None)


class PerThread:
    """Stands in for one name of the module namespace."""

    __slots__ = ("_name", "_fallback")

    def __init__(self, name: str, fallback):
        object.__setattr__(self, "_name", name)
        object.__setattr__(self, "_fallback", fallback)

    def _target(self):
        names = _bound.get()
        if names is None:
            return self._fallback
        return names.get(self._name, self._fallback)

    def __getattr__(self, attr):
        return getattr(self._target(), attr)

    def __call__(self, *args, **kwargs):
        return self._target()(*args, **kwargs)

    def __repr__(self) -> str:
        return f"<per-thread {self._name}: {self._target()!r}>"


def install(module) -> None:
    """Put the stand-ins into the module's namespace (a second install changes nothing)."""
    for name in PER_THREAD:
        value = getattr(module, name)
        if not isinstance(value, PerThread):
            setattr(module, name, PerThread(name, value))


def uninstall(module) -> None:
    for name in PER_THREAD:
        value = getattr(module, name)
        if isinstance(value, PerThread):
            setattr(module, name, value._fallback)


@contextlib.contextmanager
def names(**values):
    """Bind names for the calling thread while the block runs; the dict stays open for ModuleView."""
    unknown = set(values) - set(PER_THREAD)
    if unknown:
        raise ValueError(f"not a per-thread name: {', '.join(sorted(unknown))}")
    token = _bound.set(dict(values))
    try:
        yield _bound.get()
    finally:
        _bound.reset(token)


class ModuleView:
    """The module as the calling thread sees it.

    Code that rebinds a name of the module for a while (the live run does so
    for its clock) sets it for this thread only; everything else is the module's.
    """

    def __init__(self, module):
        object.__setattr__(self, "_module", module)

    def __getattr__(self, name):
        value = getattr(self._module, name)
        if isinstance(value, PerThread):
            return value._target()
        return value

    def __setattr__(self, name, value):
        bound = _bound.get()
        if name not in PER_THREAD or bound is None:
            raise AttributeError(f"{name} can only be rebound per thread, inside binding.names()")
        bound[name] = value

    def __delattr__(self, name):
        bound = _bound.get()
        if bound is not None:
            bound.pop(name, None)
