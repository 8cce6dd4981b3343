"""The host's short ways of answering a batch's questions (the session and table found in line,
the chips of a stake worked out once, the step of a round of sleeps worked out once, the record
read back from its text, the phase and its end from one division) give what the long ways give (needs the built Zarvell module for the
batches)."""

import functools
import math
import mailbox
import random
import sqlite3

import pytest

from zarvell_lab import batch as batch_module
from zarvell_lab.batch import play_batch
from zarvell_lab.host import HostSession, Settings, VirtualClock, clock as clock_module, corvane, use
from zarvell_lab.host import table as table_module
from zarvell_lab.host.chips import fewest_chips
from zarvell_lab.host.phases import Timing, next_boundary, phase_and_boundary, phase_at
from zarvell_lab.host.records import Records
from zarvell_lab.host.session import current
from zarvell_lab.live import LiveRun

CLOCK_START = 1_767_225_600.0

RUNS = [
    LiveRun("Aldermere Casino", "French Roulette Taable", "EUR", 1.0, 100.0, 20.0, 50.0, "p@example.org"),
    LiveRun("Aldermere Casino", "French Roulette Taable", "EUR", 2.5, 100.0, 35.0, 80.0, "p@example.org"),
    LiveRun("Harrowgate Lounge", "Speed Roulette", "GBP", 1, 100, 60, 90, "p@example.org"),  # table limits
]


class _Uncached(dict):
    """A cache that keeps nothing."""

    def __setitem__(self, key, value):
        pass


def _long_ways(monkeypatch):
    """Every question answered as the host answered it before its short ways."""
    monkeypatch.setattr(corvane, "can_I_bet", lambda casino, table: current().table(casino, table).can_bet())
    monkeypatch.setattr(corvane, "bet_time_closed",
                        lambda casino, table: current().table(casino, table).betting_closed())

    def find_best_combination(casino, table, currency, amount, version):
        session = current()
        session.note_currency(currency)
        return fewest_chips(session.table_info(casino, table).currency(currency).chips, amount)

    monkeypatch.setattr(corvane, "find_best_combination", find_best_combination)
    monkeypatch.setattr(clock_module, "_CYCLES", _Uncached())
    monkeypatch.setattr(Records, "stored_record", lambda self, run_id: self.run(run_id)["record"])
    monkeypatch.setattr(table_module, "phase_and_boundary",
                        lambda timing, elapsed: (*phase_at(timing, elapsed), next_boundary(timing, elapsed)))


def _kept(settings, batch):
    with sqlite3.connect(settings.db_path) as conn:
        names = [d[0] for d in conn.execute("SELECT * FROM runs").description]
        real = {names.index(n) for n in ("saved_at", "real_seconds")}
        runs = [tuple(v for i, v in enumerate(row) if i not in real)
                for row in conn.execute("SELECT * FROM runs ORDER BY id")]
        curves = conn.execute("SELECT run_id, field, values_json FROM curve_lists ORDER BY id").fetchall()
    mails = [sorted((k, v) for k, v in m.items() if k not in ("Date", "Message-ID")) + [m.get_payload()]
             for m in mailbox.mbox(batch.mailbox)]
    return batch.runs, runs, curves, mails


@pytest.mark.parametrize("run", RUNS, ids=["demo", "other-amounts", "table-limit"])
def test_a_batch_the_short_ways_play_is_the_batch_the_long_ways_play(zarvell, tmp_path, monkeypatch, run):
    monkeypatch.setattr(batch_module, "VirtualClock", functools.partial(VirtualClock, start=CLOCK_START))
    kept = {}
    for way in ("short", "long"):
        if way == "long":
            _long_ways(monkeypatch)
        settings = Settings.in_dir(tmp_path / way, headless=True)
        batch = play_batch(zarvell, use(HostSession(settings=settings)), run, 15, first_seed=300)
        assert batch.stored == 15
        kept[way] = _kept(settings, batch)
    use(None)
    assert kept["short"] == kept["long"]


def _played_through(now: float, sleeps, until: float) -> list[float]:
    """Every time a round of `sleeps` played through from `now` ends at, up to `until`."""
    ends, t = [now], now
    while True:
        for seconds in sleeps:
            t += seconds
        if t > until or t == ends[-1]:  # past it, or a round that moves nothing at this time
            return ends
        ends.append(t)


@pytest.mark.parametrize("sleeps", [[0.1, 0.1], [0.1, 0.5, 0.1], [0.375, 0.25], [0.05], [1e-9, 0.1], [0.0]],
                         ids=["two-polls", "a-pause", "ties", "one", "tiny", "none"])
def test_a_skip_from_a_step_worked_out_before_lands_where_playing_through_does(sleeps):
    rng = random.Random(len(sleeps))
    # Inside an order of magnitude, at its top (where a round crosses into the next), and coarse.
    times = [rng.uniform(2.0 ** 30, 2.0 ** 31 - 30) for _ in range(20)]
    times += [2.0 ** 31 - d for d in (0.05, 0.3, 0.7, 1.0, 1.1, 3.0)] + [2.0 ** 50 + 1.0, 2.0 ** 50 + 3.0]
    for warm in (False, True):
        clock_module._CYCLES.clear()
        for now in times:
            if warm:  # the step worked out at another time of the same order of magnitude first
                other = VirtualClock(start=math.ldexp(0.75, math.frexp(now)[1]))
                other._skip(list(sleeps), lambda t: True, other.peek() + 10.0)
            for span in (0.15, 2.0, 25.0):
                clock = VirtualClock(start=now)
                clock._skip(list(sleeps), lambda t: True, now + span)
                assert clock.peek() in _played_through(now, sleeps, now + span), (now, span)
    clock_module._CYCLES.clear()


@pytest.mark.parametrize("timing", [
    Timing(),
    Timing(startup=11.35, betting_open=14.7, betting_closed=2.15, spin=7.95, result=0.0),  # no result phase
    Timing(startup=0, betting_open=0.1, betting_closed=0, spin=0.3, result=0.7),  # no closed phase
    Timing(startup=3, betting_open=7, betting_closed=1, spin=2, result=4),  # whole numbers
], ids=["default", "no-result", "no-closed", "ints"])
def test_the_phase_and_its_end_from_one_division_are_those_worked_out_apart(timing):
    rng = random.Random(11)
    times = [rng.uniform(-5, 5000) for _ in range(3000)] + [rng.uniform(1e6, 1e12) for _ in range(500)]
    # The phase boundaries themselves, and the floats either side of them.
    for round_index in (0, 1, 2, 7, 1000, 123456):
        start = timing.startup + round_index * timing.round_length
        for edge in (0, timing.betting_open, timing.betting_open + timing.betting_closed,
                     timing.betting_open + timing.betting_closed + timing.spin, timing.round_length):
            at = start + edge
            times += [at, math.nextafter(at, -math.inf), math.nextafter(at, math.inf)]
    for elapsed in times:
        assert phase_and_boundary(timing, elapsed) == (*phase_at(timing, elapsed), next_boundary(timing, elapsed))
