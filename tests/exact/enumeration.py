"""Brute-force oracle: every one of the 37 numbers of every spin, in plain Python.

The rules are read directly from the simulator's description, with Python's
own arithmetic and round(), and the chances are exact Fractions. Runs are
followed for at most `depth` spins; what is still running then is reported
as "open", so a cyclic chain gives a bracket that narrows with the depth.
"""

from __future__ import annotations

from fractions import Fraction
from functools import lru_cache

from support.roulette import FIRST_DOZEN, RED, SECOND_DOZEN

ENDS = ("yes", "no", "none", "open")
FIELDS = ENDS + ("spins",)


def chances(base_unit, initial_balance, goal, max_loss, multiplier, depth, arithmetic=Fraction):
    """{"yes", "no", "none", "open", "spins"} -> Fraction for one simulated run:
    the chance of each end and the mean number of spins (within `depth`);
    also "balances", final balance -> chance, and "profit", the expected
    final balance less the initial balance, both over the runs that ended.

    With `depth` None runs are followed to their end; a state met again on
    its own path (a cycle) raises, as the enumeration would not terminate.
    `arithmetic=float` trades exactness for speed.
    """
    initial_balance = round(initial_balance, 2)
    max_loss = round(max_loss, 2)
    goal = round(goal, 2)

    def goes_on(balance):
        return balance >= initial_balance - max_loss and balance < initial_balance + goal

    def label(balance, bet_amount):
        if balance >= initial_balance + goal:
            return "yes"
        if balance - bet_amount < initial_balance - max_loss:
            return "no"
        return "none"

    def one(end, balance=None):
        fields = tuple(arithmetic(int(f == end)) for f in FIELDS)
        return fields, ({} if balance is None else {balance: arithmetic(1)})

    on_path = set()

    def after(balance, step, on_red, bet_amount, left):
        if not goes_on(balance):
            return one(label(balance, bet_amount), balance)
        # 100 and 100.0 are equal keys in Python but may have different futures.
        key = (type(balance), balance, step, on_red, left)
        if key in on_path:
            raise RecursionError(f"the run can return to {key[1:4]}: give a depth")
        on_path.add(key)
        try:
            return state(*key)
        finally:
            on_path.discard(key)

    @lru_cache(maxsize=None)
    def state(_kind, balance, step, on_red, left):
        if on_red:
            bet_amount = round(base_unit * multiplier(step), 2)
        else:
            bet_amount = (2 * base_unit) * multiplier(step)
        if balance - bet_amount < initial_balance - max_loss:
            return one("no", balance)
        if left == 0:
            return one("open")
        balance = round(balance - round(bet_amount, 2), 2)
        total = [arithmetic(0)] * len(ENDS) + [arithmetic(1)]
        balances = {}
        for number in range(37):
            if on_red:
                if number in RED and step == 0:
                    nxt = (round(balance + 2 * base_unit, 2), 0, True)
                elif number in RED:
                    nxt = (round(balance + (2 * base_unit) * multiplier(step), 2), step, False)
                else:
                    nxt = (balance, step + 1, True)
            elif number in FIRST_DOZEN or number in SECOND_DOZEN:
                nxt = (round(balance + (3 * base_unit) * multiplier(step), 2), 0, True)
            else:
                nxt = (balance, step + 1, True)
            fields, ends = after(*nxt, bet_amount, None if left is None else left - 1)
            for i, c in enumerate(fields):
                total[i] += c / 37
            for b, c in ends.items():
                balances[b] = balances.get(b, arithmetic(0)) + c / 37
        return tuple(total), balances

    start = round(initial_balance, 2)
    fields, balances = after(start, 0, True, round(base_unit, 2), depth)
    profit = sum((c * (arithmetic(b) - arithmetic(initial_balance)) for b, c in balances.items()), arithmetic(0))
    return dict(zip(FIELDS, fields), balances=balances, profit=profit)
