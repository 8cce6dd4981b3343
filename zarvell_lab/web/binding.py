"""Names of the strategy module that each worker thread binds for itself.

`Zarvell` lives once per process and looks `Corvane`, `Plotvane`, `time`,
`datetime` and `Zarvell_Simulator` up in its own namespace at every use. The
server runs several jobs at once, each in its own thread with its own clock,
host guard and progress counter, so each thread binds what it needs
(`names(...)`), and every other thread sees the name's original value.

While no live binding gives a name a value of its own, the namespace holds
the original itself: the module's watched look-up caches then resolve it
(and `Corvane.fibonacci`, at every stake) without running any Python code,
as on the command line. Only while some thread binds the name otherwise does
the namespace hold a stand-in (`PerThread`) that forwards to what the
calling thread bound; the module sees that change of its namespace at its
next look-up.
"""

from __future__ import annotations

import contextlib
import contextvars
import threading

PER_THREAD = ("Corvane", "Plotvane", "time", "datetime", "Zarvell_Simulator")

_bound: contextvars.ContextVar[dict | None] = contextvars.ContextVar("zarvell_lab_web_names", default=None)


class PerThread:
    """Stands in for one name of the module namespace while threads bind it differently."""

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
        # Once per simulated run of a search: the look-up written out, one frame fewer.
        names = _bound.get()
        target = self._fallback if names is None else names.get(self._name, self._fallback)
        return target(*args, **kwargs)

    def __repr__(self) -> str:
        return f"<per-thread {self._name}: {self._target()!r}>"


class _Installed:
    """One module whose names follow the threads' bindings."""

    def __init__(self, module):
        self.module = module
        self.stand_ins = {name: PerThread(name, getattr(module, name)) for name in PER_THREAD}

    def fallback(self, name):
        return self.stand_ins[name]._fallback

    def place(self, name: str, needed: bool) -> None:
        """The stand-in in the namespace while `needed`, else the original value itself."""
        stand_in = self.stand_ins[name]
        current = self.module.__dict__.get(name)
        if current is not stand_in and current is not stand_in._fallback:
            # Rebound from outside meanwhile: that value is the original from now on.
            stand_in = self.stand_ins[name] = PerThread(name, current)
        wanted = stand_in if needed else stand_in._fallback
        if current is not wanted:
            setattr(self.module, name, wanted)


_lock = threading.RLock()
_installed: dict[int, _Installed] = {}
_live: dict[int, dict] = {}  # every binding whose block is running, by id


def _differs(name: str, installed: _Installed) -> bool:
    fallback = installed.fallback(name)
    return any(name in names and names[name] is not fallback for names in _live.values())


def _settle(names) -> None:
    """Stand-ins where some live binding differs from the original, originals elsewhere."""
    with _lock:
        for installed in _installed.values():
            for name in names:
                installed.place(name, _differs(name, installed))


def install(module) -> None:
    """Let the module's names follow the threads' bindings (a second install changes nothing)."""
    with _lock:
        if id(module) in _installed:
            return
        for name in PER_THREAD:  # a module that still holds the stand-ins of an earlier install
            value = getattr(module, name)
            if isinstance(value, PerThread):
                setattr(module, name, value._fallback)
        _installed[id(module)] = _Installed(module)
        _settle(PER_THREAD)


def uninstall(module) -> None:
    with _lock:
        installed = _installed.pop(id(module), None)
        if installed is None:
            return
        for name in PER_THREAD:
            value = module.__dict__.get(name)
            if value is installed.stand_ins[name]:
                setattr(module, name, value._fallback)


def stand_in(module, name: str) -> PerThread:
    """The stand-in that the installed `module` holds for `name` while threads bind it differently."""
    return _installed[id(module)].stand_ins[name]


@contextlib.contextmanager
def names(**values):
    """Bind names for the calling thread while the block runs; ModuleView changes them within it."""
    unknown = set(values) - set(PER_THREAD)
    if unknown:
        raise ValueError(f"not a per-thread name: {', '.join(sorted(unknown))}")
    bound = dict(values)
    token = _bound.set(bound)
    with _lock:
        _live[id(bound)] = bound
        _settle(bound)
    try:
        yield bound
    finally:
        with _lock:
            del _live[id(bound)]
            _settle(bound)
        _bound.reset(token)


class ModuleView:
    """The module as the calling thread sees it.

    Code that rebinds a name of the module for a while (the live run does so
    for its clock) sets it for this thread only; everything else is the module's.
    """

    def __init__(self, module):
        object.__setattr__(self, "_module", module)

    def __getattr__(self, name):
        # The namespace holds the original itself whenever no live binding differs from it.
        value = getattr(self._module, name)
        if isinstance(value, PerThread):
            return value._target()
        return value

    def __setattr__(self, name, value):
        bound = _bound.get()
        if name not in PER_THREAD or bound is None:
            raise AttributeError(f"{name} can only be rebound per thread, inside binding.names()")
        with _lock:
            bound[name] = value
            if id(bound) in _live:
                _settle([name])

    def __delattr__(self, name):
        bound = _bound.get()
        if bound is not None:
            with _lock:
                bound.pop(name, None)
                if id(bound) in _live:
                    _settle([name])
