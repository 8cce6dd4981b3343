"""The clock that skips repeated polls plays every run exactly as polling through them does
(needs the built Zarvell module)."""

import mailbox
import sqlite3
from datetime import datetime
from fractions import Fraction

import pytest

from zarvell_lab import batch as batch_module
from zarvell_lab.batch import play_batch
from zarvell_lab.host import HostSession, Settings, VirtualClock, use
from zarvell_lab.host.catalogue import Catalogue
from zarvell_lab.host.table import SimulatedTable
from zarvell_lab.live import LiveRun, play

CLOCK_START = datetime(2024, 5, 6, 8, 0, 0).timestamp()

DEMO = LiveRun("Aldermere Casino", "French Roulette Taable", "EUR", 1.0, 100.0, 20.0, 50.0, "p@example.org")
# Low table maxima: runs that end at the table limit.
SPEED = LiveRun("Harrowgate Lounge", "Speed Roulette", "GBP", 1, 100, 60, 90, "p@example.org")
# A round without a result phase: the spin ends where the next betting window opens.
NO_RESULT_PHASE = """
[casinos."Test Casino".tables."Quick"]
max_bets = [100, 200, 300, 400, 600, 1500, 3000]
[casinos."Test Casino".tables."Quick".timing]
startup = 11.35
betting_open = 14.7
betting_closed = 2.15
spin = 7.95
result = 0.0
[casinos."Test Casino".tables."Quick".currencies.EUR]
chips = [0.5, 1, 2.5, 5, 25, 100, 500]
base_units = [0.5, 1]
"""
QUICK = LiveRun("Test Casino", "Quick", "EUR", 0.5, 50, 10, 20, "p@example.org")


class SpinsShown:
    """A progress line that shows each spin with the table time it ended at, as the host's does."""

    def __init__(self):
        self.shown = []

    def spin(self, table, number):
        self.shown.append((number, table.clock.time()))

    def message(self, text):
        self.shown.append(text)

    def finish(self):
        pass


def played(zarvell, settings, run, seed, start, skip, catalogue=None, progress=None):
    session = use(HostSession(settings=settings, catalogue=catalogue, seed=seed, progress=progress,
                              clock=VirtualClock(start=start, skip_repeats=skip)))
    outcome = play(zarvell, session, run)
    table = session.current_table()
    return session.clock, dict(
        record=outcome.record, ledger=outcome.ledger, spins=outcome.spins, missed=outcome.missed_spins,
        left=outcome.left, history=table.history, protocol=table.felt.protocol, events=session.events,
        curve=session.saved_lists, stored=_stored_run(session, outcome.run_id), end=session.clock.time(),
        shown=progress and progress.shown)


def _stored_run(session, run_id):
    stored = session.records.run(run_id)
    for real in ("id", "saved_at", "real_seconds"):
        del stored[real]
    return stored


@pytest.mark.parametrize(("run", "catalogue"), [(DEMO, None), (SPEED, None), (QUICK, NO_RESULT_PHASE)],
                         ids=["demo", "table-limit", "no-result-phase"])
@pytest.mark.parametrize("start", [
    CLOCK_START,
    0.0,  # time grows through many binary orders of magnitude
    0.3,  # where a poll's 0.1 s falls halfway between two floats: not skipped there
    2.0 ** 31 - 200,  # the floats get coarser in the middle of the run
    2.0 ** 37,  # coarse floats: every step rounds
], ids=["morning", "zero", "tie", "coarser", "coarse"])
@pytest.mark.parametrize("progress", [None, SpinsShown], ids=["quiet", "progress"])
def test_a_run_with_skipped_polls_is_the_run_polled_through(zarvell, tmp_path, run, catalogue, start, progress):
    catalogue = catalogue and Catalogue.from_toml(catalogue)
    for seed in (3, 4):
        slow_clock, slow = played(zarvell, Settings.in_dir(tmp_path / f"slow{seed}", headless=True), run, seed,
                                  start, False, catalogue, progress and progress())
        fast_clock, fast = played(zarvell, Settings.in_dir(tmp_path / f"fast{seed}", headless=True), run, seed,
                                  start, True, catalogue, progress and progress())
        assert fast == slow
        assert slow_clock.skipped == 0
    assert fast_clock.skipped > 0


def mailbox_messages(path):
    # What differs from writing to writing: the real time, the message id, the mbox "From " line.
    return [sorted((k, v) for k, v in m.items() if k not in ("Date", "Message-ID")) + [m.get_payload()]
            for m in mailbox.mbox(path)]


def batch_rows(db):
    with sqlite3.connect(db) as conn:
        runs = conn.execute("SELECT * FROM runs ORDER BY id").fetchall()
        names = [d[0] for d in conn.execute("SELECT * FROM runs").description]
        curves = conn.execute("SELECT run_id, field, values_json FROM curve_lists ORDER BY id").fetchall()
    real = {names.index(n) for n in ("saved_at", "real_seconds")}
    return [tuple(v for i, v in enumerate(row) if i not in real) for row in runs], curves


@pytest.mark.parametrize("run", [DEMO, SPEED], ids=["demo", "table-limit"])
def test_a_batch_with_skipped_polls_records_and_mails_what_polling_through_does(zarvell, tmp_path, monkeypatch,
                                                                                run):
    results = {}
    for skip in (False, True):
        clocks = []

        def clock(speed, skip=skip, clocks=clocks):
            clocks.append(VirtualClock(speed=speed, start=CLOCK_START, skip_repeats=skip))
            return clocks[-1]

        monkeypatch.setattr(batch_module, "VirtualClock", clock)
        settings = Settings.in_dir(tmp_path / str(skip), headless=True)
        batch = play_batch(zarvell, use(HostSession(settings=settings)), run, 6, first_seed=20)
        results[skip] = (batch.runs, batch_rows(settings.db_path), mailbox_messages(batch.mailbox),
                         [c.time() for c in clocks])
        assert any(c.skipped for c in clocks) == skip
    assert results[True] == results[False]


class Poller:
    """A strategy of our own on the table, for loops the strategy module does not make:
    it logs the table time of everything it does but poll."""

    def __init__(self, table, clock):
        self.table, self.clock, self.log = table, clock, []

    def act(self, what):
        self.log.append((what, self.table._time()))

    def play(self, rounds, loop):
        while len(self.log) < rounds:
            loop(self)
        return self.log


def bets_when_told(p):
    if p.table.can_bet():
        p.act("bet")
        p.table.select_chip("EUR", 1)
        p.table.click("red")
    p.table.betting_closed()
    p.clock.sleep(p.pause)


def reads_the_time(p):
    # A strategy that reads the time may act on it: it is polled through.
    if p.table.betting_closed() and int(10 * p.clock.time()) % 13 == 0:
        p.act("noticed")
    bets_when_told(p)


@pytest.mark.parametrize(("loop", "pause", "start", "poll_seconds"), [
    (bets_when_told, 0.05, CLOCK_START, 0.1),
    (bets_when_told, Fraction(1, 20), CLOCK_START, 0.1),
    (reads_the_time, 0.05, CLOCK_START, 0.1),
    # Each look takes 1.5 steps of the float grid, the pause 1: rounding to even makes a look 1 or 2.
    (bets_when_told, 0.25, 2.0 ** 50, 0.375),
], ids=["bets", "fraction-sleeps", "reads-the-time", "ties"])
def test_loops_of_other_shapes_act_at_the_times_polling_through_gives(loop, pause, start, poll_seconds):
    info = Catalogue.builtin().table("Aldermere Casino", "French Roulette Taable")
    logs = []
    for skip in (False, True):
        clock = VirtualClock(start=start, skip_repeats=skip)
        poller = Poller(SimulatedTable(info, clock, seed=5, opening_balance=100, poll_seconds=poll_seconds), clock)
        poller.pause = pause
        logs.append(poller.play(40, loop))
    assert logs[0] == logs[1]
