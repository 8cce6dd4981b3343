"""A simulated roulette table whose phases follow a clock, as the host sees it on screen."""

from __future__ import annotations

import math
from dataclasses import dataclass

from .catalogue import TableInfo
from .chips import to_cents
from .clock import _NEVER, VirtualClock
from .errors import HostError, TableClosed
from .felt import Felt
from .phases import Phase, phase_and_boundary, phase_at
from .wheel import Wheel

# Reading the table off the screen takes the host a moment; it also keeps a
# strategy that polls in a tight loop from freezing virtual time.
POLL_SECONDS = 0.1
CLOSES_AFTER = 48 * 3600.0
STEADY_MARGIN = 1e-6  # seconds


def _stretch_of(phase: Phase) -> int:
    return 0 if phase is Phase.STARTUP else 1 if phase is Phase.BETTING_OPEN else 2


@dataclass(frozen=True)
class LeftStake:
    """Chips a run left on the felt, and how the table settled them."""

    staked: float
    paid: float
    number: int


class SimulatedTable:
    """Answers the host's table questions.

    A strategy learns of a finished spin by seeing betting closed and then,
    shortly after, open again. So the host reports each betting window once and
    keeps "closed" showing, after the wheel has stopped, until the strategy has
    seen the next window open: then one bet and one settlement fall to each round,
    in that order, however the polls fall in time.
    """

    def __init__(self, info: TableInfo, clock, seed=None, poll_seconds=POLL_SECONDS,
                 closes_after=CLOSES_AFTER, on_spin=None, opening_balance=None):
        if not poll_seconds > 0:
            raise ValueError("each table question must take some time, or polling never ends")
        self.info = info
        self.clock = clock
        self.poll_seconds = poll_seconds
        self.closes_after = closes_after
        self.on_spin = on_spin
        # A clock of our own is read without counting as the strategy's read, and told the
        # answers, so that it can skip the polls that only repeat (`VirtualClock`).
        self._time = getattr(clock, "peek", clock.time)
        self._answered = getattr(clock, "answered", None)
        self._acted = getattr(clock, "acted", None)
        # A full-speed clock of ours that watches for repeats is stepped here in line, as its
        # sleep() steps it: the two polling questions are most of the calls a batch makes.
        self._inline = (type(clock) is VirtualClock and clock._trail is not None
                        and poll_seconds.__class__ in (float, int))
        self.opened_at = self._time()
        self.wheel = Wheel(seed)
        self.felt = Felt(rules=info.rules)
        self._opening_known = False
        if opening_balance is not None:
            self.set_opening(opening_balance)
        self.history: list[int] = []
        self.muted = False
        self.missed_spins = 0
        self.reported_spins = 0  # ends of spins told to the strategy, one per round it bet in
        self._spun_rounds = 0
        self._unsettled = False  # a spin ended that the strategy has not yet seen end
        self._closed_seen = False  # the last question was answered "betting closed"
        self._reported_round = -1  # the betting window already reported open
        self._result_at = info.timing.result_time(0)  # table time of the next spin's result
        self.phase, self.round = Phase.STARTUP, -1
        self._steady_until = -math.inf  # table time up to which phase and wheel stay as they are
        # What the questions answer changes only at the end of the start-up, of a betting
        # window and of the rest of a round (a spin in it changes no answer), or when the
        # strategy is told it may bet. `_stretch` is 0, 1 or 2 for these three parts,
        # `_stretch_end` the table time where the part ends.
        self._stretch, self._stretch_end = 0, -math.inf
        self._bets_told = 0
        self._chips_by_currency = {}
        self._cents_of_chip = {}  # (type, value) -> cents, for the chips of plain number types selected

    @property
    def ledger(self):
        return self.felt.ledger

    def _advance(self) -> None:
        elapsed = (self.clock._now if self._inline else self._time()) - self.opened_at
        if elapsed < self._steady_until:
            return  # nothing changes before the next phase boundary: the hot path of polling
        closes_after = self.closes_after
        if closes_after is not None and elapsed > closes_after:
            raise TableClosed(
                f"table {self.info.name!r} closed after {closes_after / 3600:g} hours of play")
        timing = self.info.timing
        result = self._result_at
        if elapsed >= result:
            self._spin_due(elapsed)
            result = self._result_at
        phase, self.round, boundary = phase_and_boundary(timing, elapsed)
        self.phase = phase
        closes = math.inf if closes_after is None else closes_after
        # A little early, so that rounding in the phase arithmetic never hides a change.
        self._steady_until = min(boundary, result, closes) - STEADY_MARGIN
        if phase is Phase.STARTUP:
            self._stretch = 0
            end = min(timing.startup, result)
        elif phase is Phase.BETTING_OPEN:
            self._stretch = 1
            end = min(timing.startup + self.round * timing.round_length + timing.betting_open, result)
        else:
            self._stretch = 2
            end = timing.startup + (self.round + 1) * timing.round_length
            if self.on_spin is not None:
                end = min(end, result)
        self._stretch_end = min(end, closes) - STEADY_MARGIN

    def _spin_due(self, elapsed: float) -> None:
        timing = self.info.timing
        while elapsed >= self._result_at:
            number = self.wheel.spin()
            self.felt.settle(number)
            self.history.append(number)
            # Only the end of a round the strategy was told it could bet in is
            # news to it; one that ran while it waited (say, through the
            # start-up messages) has no bet of its own to settle.
            if self._reported_round == self._spun_rounds:
                if self._unsettled:
                    self.missed_spins += 1
                self._unsettled = True
            self._spun_rounds += 1
            self._result_at = timing.result_time(self._spun_rounds)
            if self.on_spin is not None:
                self.on_spin(self, number)

    def settle_left_stake(self) -> LeftStake | None:
        """Play out the chips a strategy left on the felt when it stopped.

        A run can end with a stake placed whose spin it never reads. The
        table spins it anyway, when its round comes, and pays it into the
        ledger. Returns what lay on the felt and what the table paid.

        The round is played out at once: the clock is the run's, and the run
        is over, so its time stops where the strategy stopped. The table does
        not close on chips it has taken either.
        """
        staked = sum(self.felt.stakes.values())
        if not staked:
            return None
        paid_before = self.ledger.paid_cents
        self._spin_due(max(self._result_at, self._time() - self.opened_at))
        self._steady_until = -math.inf
        return LeftStake(staked / 100, (self.ledger.paid_cents - paid_before) / 100, self.history[-1])

    def _look(self) -> Phase:
        self.clock.sleep(self.poll_seconds)
        self._advance()
        return self.phase

    def _told(self, question: str, answer: bool) -> bool:
        if self._answered is not None:
            self._answered((question, answer, self._closed_seen, self._bets_told, self._stretch, self.round),
                           self._holds, self.opened_at + self._stretch_end)
        return answer

    def _holds(self, t: float) -> bool:
        """Whether the questions asked at time t get the answers they get now."""
        elapsed = t - self.opened_at
        if not elapsed < self._stretch_end:
            return False
        phase, round_index = phase_at(self.info.timing, elapsed)
        return round_index == self.round and _stretch_of(phase) == self._stretch

    def _act(self) -> None:
        if self._acted is not None:
            self._acted()

    # Questions

    def is_light(self) -> bool:
        return self._told("is_light", self._look() is Phase.STARTUP)

    # The two questions a strategy polls with, each looking (`_look`) and then telling the
    # clock (`_told`) in line: they are most of the calls a batch makes.

    def can_bet(self) -> bool:
        if self._inline:
            clock = self.clock
            seconds = self.poll_seconds
            clock._now += seconds
            quiet = clock._now < clock._quiet_until  # the clock keeps nothing of this poll
            if not quiet:
                if clock._quiet_until != _NEVER:
                    clock._forget()
                clock._trail.append(seconds)
            if not clock._now - self.opened_at < self._steady_until:
                self._advance()
        else:
            quiet = False
            self.clock.sleep(self.poll_seconds)
            self._advance()
        saw_closed, self._closed_seen = self._closed_seen, False
        if self.phase is not Phase.BETTING_OPEN:
            answer = False
        elif self._unsettled:
            answer = saw_closed
            if saw_closed:
                self._unsettled = False
                self.reported_spins += 1
                self._bets_told += 1
        elif self._reported_round == self.round:
            answer = False
        else:
            self._reported_round = self.round
            self._bets_told += 1
            answer = True
        if self._answered is not None and not quiet:
            self._answered(("can_bet", answer, self._closed_seen, self._bets_told, self._stretch, self.round),
                           self._holds, self.opened_at + self._stretch_end)
        return answer

    def betting_closed(self) -> bool:
        if self._inline:
            clock = self.clock
            seconds = self.poll_seconds
            clock._now += seconds
            quiet = clock._now < clock._quiet_until  # the clock keeps nothing of this poll
            if not quiet:
                if clock._quiet_until != _NEVER:
                    clock._forget()
                clock._trail.append(seconds)
            if not clock._now - self.opened_at < self._steady_until:
                self._advance()
        else:
            quiet = False
            self.clock.sleep(self.poll_seconds)
            self._advance()
        phase = self.phase
        closed = phase in (Phase.BETTING_CLOSED, Phase.SPIN, Phase.RESULT) or (
            phase is Phase.BETTING_OPEN and self._unsettled)
        self._closed_seen = closed
        if self._answered is not None and not quiet:
            self._answered(("betting_closed", closed, closed, self._bets_told, self._stretch, self.round),
                           self._holds, self.opened_at + self._stretch_end)
        return closed

    def results(self, count: int):
        """The last number (count 1) or the last `count` numbers, newest first."""
        self._look()
        self._act()
        if not self.history:
            raise HostError(f"no spin has ended yet at table {self.info.name!r}")
        if count == 1:
            return self.history[-1]
        return self.history[::-1][:count]

    def mute(self) -> None:
        self._act()
        self.muted = True

    # Chips

    def set_opening(self, balance) -> None:
        self.felt.ledger.opening_cents = to_cents(round(balance, 2), "opening balance")
        self._opening_known = True

    def learn_opening(self, balance) -> None:
        self._act()
        if not self._opening_known:
            self.set_opening(balance)

    def select_chip(self, currency, chip) -> None:
        self._act()
        # The strategy selects its chip before every click: each value is converted once.
        key = (chip.__class__, chip)
        chip_cents = self._cents_of_chip.get(key) if key[0] is float or key[0] is int else None
        if chip_cents is None:
            chip_cents = to_cents(chip, "chip")
            if key[0] is float or key[0] is int:
                self._cents_of_chip[key] = chip_cents
        if chip_cents not in self._chip_cents(currency):
            raise HostError(f"table {self.info.name!r} has no {chip!r} chip in {currency}")
        self.felt.select(chip_cents)

    def _chip_cents(self, currency) -> frozenset:
        # The strategy selects a chip before every click: the table's chips are read once.
        try:
            return self._chips_by_currency[currency]
        except KeyError:
            cents = self._chips_by_currency[currency] = frozenset(
                to_cents(c) for c in self.info.currency(currency).chips)
            return cents
        except TypeError:  # not a currency name: the catalogue says so
            return frozenset(to_cents(c) for c in self.info.currency(currency).chips)

    def click(self, field_name: str) -> bool:
        self._act()
        self._advance()
        return self.felt.place(field_name, accepting=self.phase is Phase.BETTING_OPEN)
