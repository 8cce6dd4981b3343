"""Checks of the amounts a user enters, shared by every front end of the lab.

The command line and the web page refuse the same amounts with the same
words, so a message names the command-line option and the value given.
"""

from __future__ import annotations

import math
from dataclasses import dataclass

__all__ = ["AmountProblem", "amount_problems", "FIELDS", "LARGEST_AMOUNT", "LARGEST_CENTS", "largest_reached"]

# field name (as the strategy calls it) -> command-line option
FIELDS = {
    "base_unit": "--base-unit",
    "initial_balance": "--balance",
    "goal": "--goal",
    "max_loss": "--max-loss",
}


@dataclass(frozen=True)
class AmountProblem:
    field: str
    option: str
    message: str

    def __str__(self) -> str:
        return self.message


def _problem(field: str, text: str) -> AmountProblem:
    option = FIELDS[field]
    return AmountProblem(field, option, f"{option} {text}")


def amount_problems(*, initial_balance, goal, max_loss, base_unit=None, varied=()) -> list[AmountProblem]:
    """What is wrong with these amounts, in the order of the fields; empty when they can be played.

    `base_unit` is None where the host picks it (the base-unit search). Amounts too large
    together are told of the largest of the `varied` fields (those a list gave), if any.
    """
    given = {"base_unit": base_unit, "initial_balance": initial_balance, "goal": goal, "max_loss": max_loss}
    problems = []
    for field, value in given.items():
        if value is None and field == "base_unit":
            continue
        if isinstance(value, bool) or not isinstance(value, (int, float)) or not math.isfinite(value):
            problems.append(_problem(field, f"must be a finite number, not {value!r}"))
        elif value <= 0:
            # A zero stake never moves the balance; a zero goal or loss limit ends a run before it starts.
            problems.append(_problem(field, f"must be greater than 0, not {value:g}"))
    if not problems:
        problems += _money_problems(initial_balance, goal, max_loss, varied)
    if not problems and base_unit is not None:
        problems += _stake_problems(base_unit, initial_balance, goal, max_loss)
    return problems


# Money is counted to the cent: the strategy in doubles rounded to two decimals, the table and
# the native analyses in whole cents. Those analyses take amounts of at most 2**50 cents, whose
# sums of a few stay inside 64-bit integers. Below that, under 2**44, a double's spacing is at
# most 2**-9, so that an amount, a stake added to it and the sum's rounding together stay within
# half a cent of the true sum: every cent comes out right. (From 2**45 on a sum's rounding can
# miss its cent, from 2**46 on neighbouring cents share one double, and a balance drifts spin
# after spin: the analysis then finds gains at the table.)
LARGEST_CENTS = 2**50
LARGEST_AMOUNT = LARGEST_CENTS // 100


def largest_reached(initial_balance, goal, max_loss):
    """A bound on every amount a run of these amounts reaches: its balance stays below the target
    plus the last win, a win pays at most twice the stake, and a stake placed is at most the
    balance above the loss floor (below goal plus loss limit); a stake computed and refused,
    at most twice the one before."""
    return initial_balance + 2 * (goal + max_loss)


def _money_problems(initial_balance, goal, max_loss, varied=()) -> list[AmountProblem]:
    if max_loss > initial_balance:
        # The modules would play on credit; the table has no money below zero to take.
        return [_problem("max_loss", f"{max_loss:g} is more than the {FIELDS['initial_balance']} {initial_balance:g}: "
                                     "the money at the table would go below zero")]
    reached = largest_reached(initial_balance, goal, max_loss)
    if reached > LARGEST_AMOUNT:
        shares = {"initial_balance": initial_balance, "goal": 2 * goal, "max_loss": 2 * max_loss}
        field = max(set(varied) & set(shares) or shares, key=shares.get)
        value = {"initial_balance": initial_balance, "goal": goal, "max_loss": max_loss}[field]
        return [_problem(field, f"{value:.15g} is too large: a run may reach {reached:.15g} (the balance plus twice "
                                f"goal and loss limit), and money is counted to the cent up to {LARGEST_AMOUNT}")]
    return []


def _stake_problems(base_unit, initial_balance, goal, max_loss) -> list[AmountProblem]:
    if base_unit > initial_balance:
        return [_problem("base_unit", f"{base_unit:g} is more than the balance {initial_balance:g}")]
    if round(base_unit, 2) <= 0:
        # The strategy stakes whole cents: its first stake would be nothing, and so would a run's progress.
        return [_problem("base_unit", f"{base_unit:g} rounds to a stake of 0.00: at least 0.005 is staked as a cent")]
    # With at least 0.005 staked and goal plus loss limit below LARGEST_AMOUNT, a run's stakes
    # outgrow that range long before the multipliers 1, 1, 2, 3, 5, ... pass 64 bits.
    return []
