"""The names of the lab's numbers, for people and for programs.

Every number the command line, the page, the JSON output and the README show
is named here once: its JSON key, what a player reads, and a short
explanation. The money at the table comes first: it is what a player's own
money does. The simulator's chance stays, named as what the host shows.
"""

from __future__ import annotations

from dataclasses import dataclass

from ._exact import ESTIMATE_RUNS, LIVE_LABELS

__all__ = ["Term", "TERMS", "KINDS", "ANSWER_COLUMNS", "label", "explain", "as_dict", "markdown_table"]


@dataclass(frozen=True)
class Term:
    key: str      # the JSON key
    label: str    # what a player reads
    meaning: str  # a sentence for "what does this mean"
    kind: str | None = None  # how a face writes the number: one of KINDS


# How the command line and the page write a number of each kind: a change of money with its sign, a
# chance in percent, an amount of money, a time at the table.
KINDS = ("money change", "percent", "amount", "duration")


_TERMS = (
    Term("expected_money_change", "money change at the table",
         "What a run does to the money you bring to the table, on average: the stake left on the table "
         "settled, as the table still spins it and pays it.", kind="money change"),
    Term("chance_goal", "chance of reaching the goal",
         "How often your money at the table ends at least the goal above where it started.", kind="percent"),
    Term("chance_down", "chance of ending down",
         "How often your money at the table ends below where it started.", kind="percent"),
    Term("chance_loss_limit", "chance of stopping at the loss limit",
         "How often the run stops because the next stake would break the loss limit. That is the strategy's "
         "stop, not the money: Zarvell's stakes grow, so a run often stops there with the money up, even or "
         "only a little down, which is why it is not the chance of ending down.", kind="percent"),
    Term("chance_up_short", "ended up, short of the goal",
         "How often your money at the table ends above where it started but less than the goal above it."),
    Term("chance_even", "ended even",
         "How often your money at the table ends exactly where it started."),
    Term("chance_down_above_stop", "ended down, above the loss limit",
         "How often your money at the table ends below where it started, but by less than the max loss."),
    Term("chance_stop_loss", "lost down to the loss limit",
         "How often your money at the table ends the whole max loss (or more) below where it started."),
    Term("average_gain_up", "average gain of a run that ends up",
         "What a run that ends with more money than it started with brings, on average."),
    Term("average_loss_down", "average loss of a run that ends down",
         "What a run that ends with less money than it started with costs, on average."),
    Term("chance_over_hour", "chance of more than an hour",
         "How often a run lasts more than an hour at the table."),
    Term("expected_staked", "amount staked per run",
         "All the chips a run puts on the table, on average. The table keeps its edge of every one: "
         "1/37 of a dozen stake, 1/37 of a red stake (1/74 where zero gives half a red stake back).", kind="amount"),
    Term("expected_time", "time at the table",
         "How long a run lasts at the table, on average (table time, from the table's rounds).", kind="duration"),
    Term("expected_profit", "the strategy's record",
         "What the strategy's own balance says a run makes, on average. It counts a stake left on the "
         "table as lost, so it is worse than the money at the table.", kind="money change"),
    Term("live_chances", "how runs end",
         f"The chance of each result the strategy reports: {', '.join(LIVE_LABELS)}."),
    Term("simulator_exact", "what the host shows",
         "The simulator's question: how often Zarvell_Simulator reaches the goal. It is the chance the "
         "host shows, not the chance of a live run at the table.", kind="percent"),
    Term("simulator_estimate", "what the host shows, estimated",
         f"The simulator's own estimate of that chance, from {ESTIMATE_RUNS} simulated runs.", kind="percent"),
    Term("simulator_profit", "the simulator's expected profit",
         "The mean change of balance of a simulated run: only the simulator's question."),
    Term("expected_stake_left", "stake left on the table",
         "The run's continue test can end it between a bet and its spin: the stake lies on the table, "
         "counted as lost by the strategy, and the table still spins it."),
    Term("expected_money_at_end", "money expected at the end",
         "During a live run, from where it stands after its latest spin (its balance, step and phase, and the "
         "money at the table): the money you can expect at the table when the run ends, exactly. Between it "
         "and the band's ends lie 90 % of the ways the run can still go: 5 % end below the band, 5 % above."),
    Term("left_paid", "paid for it by the table",
         "What the table paid for the stake left on it when it spun it."),
    Term("module_choice", "the module's choice",
         "The base unit Zarvell_Optimal_Base_Unit picks: the one with the best simulator estimate."),
    Term("mean_money_change", "mean money change at the table",
         "The money change at the table, averaged over the batch's runs."),
    Term("money_standard_error", "standard error of the mean money change",
         "How far the batch's mean money change at the table falls from the exact one by chance alone, "
         "typically: the spread of the runs over the square root of their number."),
    Term("mean_profit", "mean of the strategy's record",
         "The strategy's recorded change of balance, averaged over the batch's runs."),
    Term("goal_rate", "runs that reached the goal at the table",
         "How often the batch's runs ended with the money at the table at least the goal above where it started."),
    Term("down_rate", "runs that ended down at the table",
         "How often the batch's runs ended with the money at the table below where it started."),
    Term("win_rate", "runs won",
         "How often the batch's runs ended Won."),
    # Other ways to play the same run, an evening of runs, a bankroll.
    Term("alternatives", "other ways to play",
         "The same run played another way at the same table, from the same balance, to the same goal with "
         "the same loss limit: a flat stake on red every spin, or bold red (each spin the red stake that "
         "reaches the goal if it wins, or all that is left above the loss limit if that is less)."),
    Term("best_chance_of_goal", "the best any play can do",
         "The highest chance of reaching the goal that any way of staking on red and the dozens with the "
         "table's chips reaches at this table with this loss limit."),
    Term("evening_chance_up", "chance to be up after the evening",
         "How often the money of all the evening's runs together ends above where it started."),
    Term("evening_chance_even", "chance to be even", "How often the evening's runs together change nothing."),
    Term("evening_chance_down", "chance to be down after the evening",
         "How often the money of all the evening's runs together ends below where it started."),
    Term("evening_money_change", "money change over the evening",
         "What the evening's runs do to your money together, on average: the runs times one run's."),
    Term("quantiles", "5 %, 50 % and 95 % points",
         "The evening's money change that 5, 50 and 95 evenings in 100 end at or below."),
    Term("bankroll_chance_target", "chance of reaching the target",
         "How often a bankroll played run after run reaches the target before it can no longer cover "
         "what a run can lose."),
    Term("bankroll_expected_runs", "runs played", "How many runs the bankroll plays, on average."),
    Term("bankroll_expected_time", "time at the table, all runs",
         "How long the bankroll's runs last together at the table, on average."),
    Term("states", "states", "How many states of the run the exact analysis solved."),
    Term("error_bound", "error bound", "A proven bound on the numerical error of each exact chance."),
    Term("p_value", "p-value",
         "How surprising the estimate is if the exact value is right: below 0.05 happens one time in twenty."),
    # A run's report on the page.
    Term("host_ledger", "money at the table at the end",
         "What you have at the table when the run ends: the table's own count of your chips, the stake left "
         "on it settled."),
    Term("final_balance", "final balance, the strategy's record",
         "The balance the strategy reports at its end. It counts a stake left on the table as lost, so it can "
         "be below the money at the table."),
    Term("spins", "spins played", "How many times the wheel was spun for the run, as its report counts them."),
    Term("estimate_interval", "95 % interval of the estimate",
         "Where the simulator's estimate lands 95 times in 100 from this many simulated runs: an exact value "
         "inside it agrees with the estimate."),
    # The question an answer is for.
    Term("casino", "casino", "The casino whose table the runs are played at."),
    Term("table", "table", "The casino's table the runs are played at, with its chips, maxima and rule for zero."),
    Term("currency", "currency", "The currency of the amounts, one the table plays in."),
    Term("initial_balance", "initial balance", "The money a run starts with."),
    Term("goal", "goal", "How far above the initial balance a run plays to: it stops when its balance gets there."),
    Term("max_loss", "max loss",
         "How far below the initial balance a run may go: it stops before a stake would take it further."),
    Term("base_unit", "base unit", "The strategy's first stake: every stake of the run is a multiple of it."),
    # The parts of an answer.
    Term("verdict", "the answer",
         "The answer in a sentence: the base unit that loses least, what it does to your money, and how it "
         "compares with the other ways to play."),
    Term("candidates", "base units compared",
         "Each base unit compared, with its numbers, the one that loses least first."),
    Term("skipped", "base units left out",
         "The base units that are not compared, each with the reason: above the balance, goal or max loss, or "
         "a stake the table's chips cannot make."),
    Term("skipped_alternatives", "other ways left out",
         "The other ways to play that are not compared, each with the reason."),
    Term("reason", "why it is left out", "Why a base unit or another way to play is not compared."),
    Term("system", "way of playing", "Which other way to play a row is: flat red, bold red or the best play."),
    Term("stake", "stake", "The stake on red that a flat way of playing places every spin; null for the others."),
    Term("best_play", "the best play",
         "The way of staking on red and the dozens with the table's chips that reaches the goal most often, "
         "with its numbers and how it plays."),
    Term("how_it_plays", "how it plays", "The best play in a sentence."),
    Term("plays", "how it plays, amount by amount",
         "For each amount of money the best play can reach, the bet it places there and its stake."),
    Term("plays_money", "money", "An amount of money at the table the best play can reach."),
    Term("plays_bet", "bet", "What the best play stakes on at that amount: red, or the dozens."),
    Term("plays_stake", "stake there", "The stake the best play places at that amount."),
    Term("grid", "goals and max losses compared",
         "For each goal and max loss compared, the base unit that loses least and what each playable base "
         "unit does."),
    Term("grid_goal", "goal of the cell", "The goal of a cell of the goals and max losses compared."),
    Term("grid_max_loss", "max loss of the cell", "The max loss of a cell of the goals and max losses compared."),
    Term("grid_best", "the cell's best",
         "The base unit of a cell that loses least at the cell's goal and max loss, with its numbers."),
    Term("grid_candidates", "the cell's base units", "What each base unit playable at a cell's amounts does."),
    Term("chart", "chart", "Where the answer's chart was written, a PNG file; null without one."),
    Term("evening", "an evening of runs", "The evening's runs of a way of playing, added up exactly."),
    Term("evening_runs", "runs in the evening", "How many runs the evening plays, each from the same balance."),
    Term("bankroll", "bankroll",
         "The money brought to play run after run; on a way of playing, how that bankroll fares."),
    Term("bankroll_target", "target", "The money the bankroll plays to."),
    Term("bankroll_covers", "the most a run can lose",
         "The most one run can lose: the bankroll stops when it can no longer cover it."),
    Term("spread", "one run, by the money at the table",
         "One run in five outcomes of the money at the table that add up to 100 %, with the average gain of a "
         "run that ends up, the average loss of one that ends down and the chance of more than an hour."),
    Term("chances", "chances by name",
         "Chances in percent, each under the name a player reads: of a way of playing, the chance of reaching "
         "the goal, of ending down and of stopping at the loss limit; of a live run's exact answer, each result "
         "the strategy reports."),
    Term("expected_spins", "spins per run", "How many spins a run plays, on average."),
    Term("expected_staked_by_kind", "amount staked per run, by kind",
         "The amount staked per run on red and on the dozens, each apart."),
    Term("money_changes", "money change at the table, its distribution",
         "Each change of the money at the table a run can end with, and its chance, ascending."),
    Term("balances", "final balance, its distribution",
         "Each final balance of the strategy a run can end with, and its chance, ascending."),
    # The proof of an exact answer.
    Term("percent", "exact chance",
         "The exact chance of the result asked about, in percent: the simulator's \"yes\", or \"Won\" for a "
         "live run at the table."),
    Term("low", "lowest exact chance",
         "The least the exact chance can be: where part of the run was left unexplored, the chance lies between "
         "this and the highest."),
    Term("high", "highest exact chance", "The most the exact chance can be, the unexplored runs counted in."),
    Term("profit_low", "least expected record",
         "The least the strategy's record can be on average, the unexplored runs counted in."),
    Term("profit_high", "most expected record",
         "The most the strategy's record can be on average, the unexplored runs counted in; null when it has no "
         "bound."),
    Term("resolved", "solved whole",
         "Whether the exact analysis solved the whole run, so that its numbers are exact up to the error bound."),
    Term("note", "why it is a bound",
         "Why part of the run was left unexplored, so that its chances are bounds; null when it was solved "
         "whole."),
    Term("money_error", "money error bound",
         "A proven bound on the numerical error of the money change at the table."),
    Term("money_follows_balance", "money follows the balance",
         "Whether every spin moved the strategy's balance by what the table paid less the chips, as it does for "
         "base units the chips make; otherwise rounding puts cents between the two, and the money figures "
         "follow the strategy's balance."),
    Term("protocol", "the table's protocol",
         "When the table answers a bet with its spin: \"reference\" (one bet per betting window, the run's "
         "continue test between a bet and its spin) or \"same pass\"."),
)
TERMS = {t.key: t for t in _TERMS}

# The numbers the answer's table shows of each way to play, in its order: the money at the table
# first, then the strategy's record and what the host shows.
ANSWER_COLUMNS = ("expected_money_change", "chance_goal", "chance_down", "expected_staked", "expected_time",
                  "expected_profit", "simulator_estimate", "simulator_exact")



def label(key: str) -> str:
    return TERMS[key].label


def explain(key: str) -> str:
    return TERMS[key].meaning


def as_dict() -> dict[str, dict]:
    """The glossary for the page: key -> label and meaning, with the kind of number where it has one
    and, for the numbers of the answer's table, `column`, its place there."""
    terms = {key: dict(label=t.label, meaning=t.meaning, **({"kind": t.kind} if t.kind else {}))
             for key, t in TERMS.items()}
    for place, key in enumerate(ANSWER_COLUMNS):
        terms[key]["column"] = place
    return terms


def markdown_table() -> str:
    """The glossary as the README's table: name, JSON key, meaning."""
    rows = [f"| {t.label} | `{t.key}` | {t.meaning} |" for t in TERMS.values()]
    return "\n".join(["| name | JSON key | what it means |", "|---|---|---|", *rows])
