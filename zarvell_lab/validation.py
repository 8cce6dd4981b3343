"""Checks of the amounts a user enters, shared by every front end of the lab.

The command line and the web page refuse the same amounts with the same
words, so a message names the command-line option and the value given.
"""

from __future__ import annotations

import math
from dataclasses import dataclass

__all__ = ["AmountProblem", "amount_problems", "FIELDS"]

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


def amount_problems(*, initial_balance, goal, max_loss, base_unit=None) -> list[AmountProblem]:
    """What is wrong with these amounts, in the order of the fields; empty when they can be played.

    `base_unit` is None where the host picks it (the base-unit search).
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
    if not problems and base_unit is not None:
        problems += _stake_problems(base_unit, initial_balance, goal, max_loss)
    return problems


# The host's multipliers as the exact analysis takes them: 64-bit integers.
MAX_MULTIPLIER = 2**63 - 1


def _stake_problems(base_unit, initial_balance, goal, max_loss) -> list[AmountProblem]:
    if base_unit > initial_balance:
        return [_problem("base_unit", f"{base_unit:g} is more than the balance {initial_balance:g}")]
    if round(base_unit, 2) <= 0:
        # The strategy stakes whole cents: its first stake would be nothing, and so would a run's progress.
        return [_problem("base_unit", f"{base_unit:g} rounds to a stake of 0.00: at least 0.005 is staked as a cent")]
    # A run's stakes grow with the multipliers until one outgrows goal plus loss limit; the
    # multipliers 1, 1, 2, 3, 5, ... would pass 64 bits before that.
    if (goal + max_loss) / base_unit > MAX_MULTIPLIER / 2:
        return [_problem("base_unit", f"{base_unit:g} is too small for a goal of {goal:g} and a loss limit of "
                                      f"{max_loss:g}: the stakes would need multipliers beyond 64 bits")]
    return []
