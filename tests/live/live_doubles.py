"""Helpers that run the same script through the extension and through the
plain-Python reading of a live run, on the doubles of tests/support.

A module of its own name, not the conftest: other test folders have
conftests too, and `from conftest import` would find whichever came first."""
import os
from dataclasses import dataclass

import pytest

from support.host_stubs import Zarvell
from support.recording import Injected, Recorder, freeze  # noqa: F401  (used by the tests)
from support.recording_host import Doubles, Script, make_doubles  # noqa: F401

import reference_live  # noqa: E402

SENDER = os.environ.get("ZARVELL_SENDER_ADDRESS", "support@zarvell.example")
RUNAWAY = 4000  # calls after which a live run is taken to run away


def make_env(script):
    log = Recorder(fail_on=script.fail, limit=RUNAWAY if script.limit is None else script.limit)
    return make_doubles(script, log)


@dataclass
class Outcome:
    log: Recorder
    error: BaseException = None

    def key(self):
        err = None if self.error is None else (type(self.error), str(self.error))
        return [c.key() for c in self.log], err

    def last(self, name):
        return self.log.calls(name)[-1]

    @property
    def record(self):
        return self.last("save_data").args[0]


CASINO, CURRENCY, VERSION, NUMBER = "Casino One", "EUR", "v7", object()


def arguments(table="Auto Roulette", base_unit=1, initial_balance=100, goal=10, max_loss=30,
              live_stats=True, to_addr="player@example.org"):
    return dict(casino=CASINO, table=table, currency=CURRENCY, base_unit=base_unit,
                initial_balance=initial_balance, goal=goal, max_loss=max_loss, number=NUMBER,
                to_addr=to_addr, version=VERSION, liveStats=live_stats)


def run_extension(script, **args):
    env = make_env(script)
    with pytest.MonkeyPatch.context() as mp:
        for name in ("Corvane", "Plotvane", "time", "datetime"):
            mp.setattr(Zarvell, name, getattr(env, name))
        try:
            returned = Zarvell.Zarvell_Strategy(**arguments(**args))
        except Exception as error:  # the outcome is compared, not raised
            return Outcome(env.log, error)
    assert returned is None
    return Outcome(env.log)


def run_reference(script, **args):
    env = make_env(script)
    try:
        reference_live.live_run(env, **arguments(**args), sender=SENDER)
    except Exception as error:
        return Outcome(env.log, error)
    return Outcome(env.log)
