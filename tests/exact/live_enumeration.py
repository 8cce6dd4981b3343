"""Brute-force oracle for a live run: every one of the 37 numbers of every spin.

The rules are those of `Zarvell_Strategy` as the module plays them, in plain
Python arithmetic with round(), and the chances are exact Fractions. The
module's live loop is driven by the table's answers, so when a spin is
settled depends on the table. Two protocols are followed:

- "reference": one bet per betting window, and the run's continue test runs
  between the bet and its spin (a pass places the bet, a later pass settles
  it). A run can so end with its last stake deducted and that spin unread:
  the stake is left on the table.
- "same pass": a bet and its spin fall in the same pass, so every placed
  stake is settled before the next continue test.

For a stake left on the table, the oracle also gives what a table pays for
it: the chips on the felt (the red stake, or each half of the dozen stake, in
whole cents), paid even money on red, two to one on each dozen, and on zero
half the red stake back, the odd cent kept, where the table returns it.

The oracle also keeps the table's own books of every run: the chips placed
on each kind of stake (red, dozens) and, in whole cents, what the money at
the table does, every spin paid by the table's rules above (the stake left
on the table included), apart from the strategy's arithmetic.

Runs are followed for at most `depth` spins; what still runs then is "open".
"""

from __future__ import annotations

from dataclasses import dataclass, field
from fractions import Fraction

from support.roulette import FIRST_DOZEN, LIVE_LABELS as LABELS, RED, REFUND_TABLE, SECOND_DOZEN

PROTOCOLS = ("reference", "same pass")


@dataclass(frozen=True)
class LiveGame:
    """One live run's amounts and its table. The amounts are rounded as the run rounds them."""

    base_unit: object
    initial_balance: object
    goal: object
    max_loss: object
    multiplier: object
    table: str = REFUND_TABLE
    max_dozen: object = 10 ** 9
    max_color: object = 10 ** 9
    half_back_on_zero: bool | None = None  # the felt's rule; by default, the table that refunds

    def __post_init__(self):
        if not self.base_unit > 0:
            raise ValueError("the base unit must be greater than zero: such a run never ends")
        for name in ("initial_balance", "max_loss", "goal"):
            object.__setattr__(self, name, round(getattr(self, name), 2))
        if self.half_back_on_zero is None:
            object.__setattr__(self, "half_back_on_zero", self.table == REFUND_TABLE)

    def start(self) -> State:
        return State(round(self.initial_balance, 2), 0, True, round(self.base_unit, 2))

    def goes_on(self, s: State) -> bool:
        """The live continue test: a margin of the stake computed last."""
        return (s.balance - s.bet_amount >= self.initial_balance - self.max_loss
                and s.balance < self.initial_balance + self.goal)

    def place(self, s: State) -> tuple[State, bool]:
        """The bet of the phase: (state, placed); not placed when a stop test holds."""
        floor = self.initial_balance - self.max_loss
        if s.on_red:
            bet = round(self.base_unit * self.multiplier(s.step), 2)
            stop = s.balance - bet < floor or bet > self.max_color
        else:
            bet = (2 * self.base_unit) * self.multiplier(s.step)
            stop = s.balance - bet < floor or round(bet / 2, 2) > self.max_dozen
        if stop:
            return State(s.balance, s.step, s.on_red, bet), False
        return State(round(s.balance - round(bet, 2), 2), s.step, s.on_red, bet), True

    def settle(self, s: State, number: int) -> State:
        """The outcome of a spin on the stake last placed, with the refund of zero."""
        u, f = self.base_unit, self.multiplier
        if s.on_red:
            if number in RED and s.step == 0:
                return s.moved(round(s.balance + 2 * u, 2))
            if number not in RED:
                balance = s.balance
                if self.table == REFUND_TABLE and number == 0:
                    balance = round(balance + round(s.bet_amount / 2, 2), 2)
                return s.moved(balance, step=s.step + 1)
            return s.moved(round(s.balance + (2 * u) * f(s.step), 2), on_red=False)
        if number in FIRST_DOZEN or number in SECOND_DOZEN:
            return s.moved(round(s.balance + (3 * u) * f(s.step), 2), step=0, on_red=True)
        return s.moved(s.balance, step=s.step + 1, on_red=True)

    def stop(self, s: State, placed: bool | None = None) -> str:
        """Why a run stops: after a continue test (placed None), or at a bet that was not placed (False)."""
        floor = self.initial_balance - self.max_loss
        if placed is False:
            return "loss limit" if s.balance - s.bet_amount < floor else "table limit"
        return "goal" if s.balance >= self.initial_balance + self.goal else "loss limit"

    def label(self, s: State) -> str:
        if s.balance >= self.initial_balance + self.goal:
            return "Won"
        if s.balance - s.bet_amount < self.initial_balance - self.max_loss and s.balance != self.initial_balance:
            return "Lost"
        if s.balance == self.initial_balance:
            return "Tied"
        return "Table Limit"

    def felt(self, s: State) -> dict[str, int]:
        """Cents on each field for the stake of `s`, as its chips lie on the felt."""
        if s.on_red:
            return {"red": cents(round(s.bet_amount, 2))}
        half = cents(round(s.bet_amount / 2, 2))
        return {"dozen 1": half, "dozen 2": half}

    def pays(self, s: State, number: int, half_back_on_zero: bool | None = None) -> int:
        """Cents a table pays for the stake of `s` on `number`, by the felt's rule for zero
        unless `half_back_on_zero` says otherwise."""
        felt = self.felt(s)
        paid = 2 * felt.get("red", 0) * (number in RED)
        paid += 3 * felt.get("dozen 1", 0) * (number in FIRST_DOZEN)
        paid += 3 * felt.get("dozen 2", 0) * (number in SECOND_DOZEN)
        if number == 0 and (self.half_back_on_zero if half_back_on_zero is None else half_back_on_zero):
            paid += felt.get("red", 0) // 2
        return paid


@dataclass(frozen=True)
class State:
    balance: object
    step: int
    on_red: bool
    bet_amount: object

    def moved(self, balance, step=None, on_red=None) -> State:
        return State(balance, self.step if step is None else step,
                     self.on_red if on_red is None else on_red, self.bet_amount)

    def key(self):
        # 100 and 100.0 are equal but may have different futures.
        return (type(self.balance), self.balance, self.step, self.on_red, type(self.bet_amount), self.bet_amount)


def cents(amount) -> int:
    return round(amount * 100)


@dataclass
class LiveOutcomes:
    """Chances and expectations of a live run's end, as Fractions.

    labels: label -> chance, with "open" for runs past the depth.
    balances: final balance -> chance (runs that ended).
    spins: expected spins the run settles; left: expected stake (in currency
    units) left on the table unsettled; left_paid: expected amount a table
    pays for it. Expectations count the runs that ended.
    money: change of the money at the table in cents -> chance; staked: kind
    of stake -> expected chips placed on it (currency units, the stake left
    included); stops: why the run stopped -> chance. books_agree: every
    bet and spin moved the strategy's balance by what the table took and paid,
    the table's rule for zero taken as the strategy's own (at a table whose
    rule is another, the zero's cents stand apart by that rule, not by rounding).
    """

    initial_balance: object
    labels: dict = field(default_factory=lambda: dict.fromkeys(LABELS + ("open",), Fraction(0)))
    balances: dict = field(default_factory=dict)
    spins: Fraction = Fraction(0)
    left: Fraction = Fraction(0)
    left_paid: Fraction = Fraction(0)
    money: dict = field(default_factory=dict)
    staked: dict = field(default_factory=lambda: {"red": Fraction(0), "dozens": Fraction(0)})
    stops: dict = field(default_factory=lambda: dict.fromkeys(("goal", "loss limit", "table limit"), Fraction(0)))
    books_agree: bool = True

    @property
    def expected_money_change(self) -> Fraction:
        return sum((p * Fraction(c, 100) for c, p in self.money.items()), Fraction(0))

    @property
    def expected_profit(self) -> Fraction:
        return sum((p * (Fraction(b) - Fraction(self.initial_balance)) for b, p in self.balances.items()),
                   Fraction(0))

    @property
    def profit_variance(self) -> Fraction:
        mean = self.expected_profit
        return sum((p * (Fraction(b) - Fraction(self.initial_balance) - mean) ** 2
                    for b, p in self.balances.items()), Fraction(0))


def _kind(s: State) -> str:
    return "red" if s.on_red else "dozens"


def _spun(game: LiveGame, s: State, number: int) -> int:
    """Cents the money at the table changes by when the table spins the stake of `s` to `number`."""
    return game.pays(s, number) - sum(game.felt(s).values())


# A sub-result: (labels, balances, spins, left, left_paid, money, staked, stops)
# with chances summing to 1; money: cents from here on -> chance; staked: kind -> chips from here on.
def _ended(game: LiveGame, s: State, stop: str, left_stake: State | None = None):
    labels, stops = {game.label(s): Fraction(1)}, {stop: Fraction(1)}
    if left_stake is None:
        return labels, {s.balance: Fraction(1)}, Fraction(0), Fraction(0), Fraction(0), {0: Fraction(1)}, {}, stops
    paid = Fraction(sum(game.pays(left_stake, n) for n in range(37)), 37 * 100)
    stake = Fraction(sum(game.felt(left_stake).values()), 100)
    money = {}
    for n in range(37):
        delta = _spun(game, left_stake, n)
        money[delta] = money.get(delta, 0) + Fraction(1, 37)
    return labels, {s.balance: Fraction(1)}, Fraction(0), stake, paid, money, {_kind(left_stake): stake}, stops


_OPEN = ({"open": Fraction(1)}, {}, Fraction(0), Fraction(0), Fraction(0), {}, {}, {})


def outcomes(game: LiveGame, protocol: str = "reference", depth: int | None = None) -> LiveOutcomes:
    """Every way a live run of `game` can end under `protocol`.

    With `depth` None runs are followed to their end; a state met again on its
    own path (a cycle) raises, as the enumeration would not terminate.
    """
    if protocol not in PROTOCOLS:
        raise ValueError(f"protocol is one of {PROTOCOLS}, not {protocol!r}")
    on_path = set()
    disagreements = []

    def check_books(before: State, after: State, moved: int) -> None:
        if cents(after.balance) - cents(before.balance) != moved:
            disagreements.append((before, after))

    def pass_from(s: State, budget):
        if not game.goes_on(s):
            return _ended(game, s, game.stop(s))
        key = (s.key(), budget)
        if key in on_path:
            raise RecursionError(f"the run can return to {s}: give a depth")
        on_path.add(key)
        try:
            return bet(s, budget)
        finally:
            on_path.discard(key)

    memo = {}

    def bet(s: State, budget):
        key = (s.key(), budget)
        if key not in memo:
            memo[key] = _bet(s, budget)
        return memo[key]

    def _bet(s: State, budget):
        placed, ok = game.place(s)
        if not ok:
            return _ended(game, placed, game.stop(placed, placed=False))
        check_books(s, placed, -sum(game.felt(placed).values()))
        if protocol == "reference" and not game.goes_on(placed):
            return _ended(game, placed, "loss limit", left_stake=placed)
        if budget == 0:
            return _OPEN
        labels, balances, money, staked, stops = {}, {}, {}, {}, {}
        spins = left_sum = paid_sum = Fraction(0)
        chips = Fraction(sum(game.felt(placed).values()), 100)
        for number in range(37):
            settled = game.settle(placed, number)
            check_books(placed, settled, game.pays(placed, number, half_back_on_zero=game.table == REFUND_TABLE))
            sub = pass_from(settled, None if budget is None else budget - 1)
            for k, p in sub[0].items():
                labels[k] = labels.get(k, 0) + p / 37
            for b, p in sub[1].items():
                balances[b] = balances.get(b, 0) + p / 37
            done = sum(sub[1].values(), Fraction(0))
            spins += (sub[2] + done) / 37  # this spin counts for the runs that end
            left_sum += sub[3] / 37
            paid_sum += sub[4] / 37
            delta = _spun(game, placed, number)
            for c, p in sub[5].items():
                money[c + delta] = money.get(c + delta, 0) + p / 37
            staked[_kind(placed)] = staked.get(_kind(placed), 0) + chips * done / 37  # counted for ended runs
            for k, v in sub[6].items():
                staked[k] = staked.get(k, 0) + v / 37
            for k, p in sub[7].items():
                stops[k] = stops.get(k, 0) + p / 37
        return labels, balances, spins, left_sum, paid_sum, money, staked, stops

    labels, balances, spins, left, paid, money, staked, stops = pass_from(game.start(), depth)
    result = LiveOutcomes(game.initial_balance)
    for k, p in labels.items():
        result.labels[k] += p
    result.balances = balances
    result.spins, result.left, result.left_paid = spins, left, paid
    result.money = money
    result.books_agree = not disagreements
    for k, v in staked.items():
        result.staked[k] += v
    for k, p in stops.items():
        result.stops[k] += p
    return result


@dataclass
class Replay:
    label: str
    balance: object
    spins: int
    left_stake: State | None


def replay(game: LiveGame, numbers, protocol: str = "reference") -> Replay:
    """One run along the given numbers, spin by spin, under `protocol`;
    labelled "open" if it needs more numbers than given."""
    numbers = iter(numbers)
    s, spins = game.start(), 0
    while game.goes_on(s):
        s, ok = game.place(s)
        if not ok:
            break
        if protocol == "reference" and not game.goes_on(s):
            return Replay(game.label(s), s.balance, spins, s)
        number = next(numbers, None)
        if number is None:
            return Replay("open", s.balance, spins, None)
        s = game.settle(s, number)
        spins += 1
    return Replay(game.label(s), s.balance, spins, None)
