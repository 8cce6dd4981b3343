"""The lab's analyses and comparisons, as plain data.

One operation per question, which the command line prints and the page's
endpoints and jobs send: `compare` (with `module_choice`, the module's own
pick, as a step after the answer), `exact_grid`, `search`, `estimate`,
`outcomes`, `alternatives`, `evening` and `bankroll`. Neither face computes
anything of its own, and neither imports the other; whether work takes long
is one rule here (`long_analysis`, `long_estimates`). The module draws from
the interpreter's generator and prints as it works: the faces seed it and
take its words, nothing here does. Every analysis is the exact one (`zarvell_lab.exact`)
with the host's own multipliers and the catalogue's tables; the simulator's
estimate comes from the strategy module itself. Keys are the glossary's
(`zarvell_lab.glossary`); chances are in percent.
"""

from __future__ import annotations

import contextlib
import math

from . import alternatives as _alt
from . import ahead, answers, glossary, preflight
from ._exact import COLOR_MAXIMUM_INDEX, DOZEN_MAXIMUM_INDEX, ESTIMATE_RUNS
from .exact import DEFAULT_MAX_STATES, DEFAULT_MAX_STEP, binomial_p_value, eligible, live_outcomes, win_probability
from .host import corvane
from .live import rebound
from .stats import percent_interval

__all__ = ["analyse", "analyse_live", "table_maxima", "summary", "live_summary", "eligible", "stake_problem",
           "predicted_states", "outcomes", "exact_grid", "search", "alternatives", "evening", "bankroll", "spread", "comparison",
           "FLAT_RED", "BOLD_RED", "BEST_PLAY", "flat_answer", "ways_to_play", "way_row", "SPREAD_KEYS", "chances_of_run", "estimate", "beside_estimate", "beside_search", "RANKS", "ranked",
           "rank_value", "tallying_runs", "compare", "module_choice", "verdict", "time_at_table", "ESTIMATE_RUNS",
           "LONG_ANALYSIS_STATES", "LONG_ESTIMATE_SPINS", "long_analysis", "long_estimates", "MAX_LISTED", "comparison_states", "comparison_spins"]

# Above this many states an analysis takes seconds; above this many simulated spins the module's
# estimates take tens of seconds. The rule is `long_analysis` and `long_estimates`.
LONG_ANALYSIS_STATES = 2_000_000
LONG_ESTIMATE_SPINS = 20_000_000
# Goals, or max losses, compared at once (the page and the command line): a heat map of 8 by 8
# is still read at a glance.
MAX_LISTED = 8


def analyse(base_unit, initial_balance, goal, max_loss, max_step=DEFAULT_MAX_STEP, max_states=DEFAULT_MAX_STATES):
    """The simulator's exact chances with the host's multipliers."""
    return win_probability(base_unit, initial_balance, goal, max_loss, corvane.fibonacci,
                           max_step=max_step, max_states=max_states)


def table_maxima(casino, table) -> tuple[float, float]:
    """(max on red, max on a dozen) of a catalogue table, as live play meets them."""
    limits = corvane.max_bets(casino, table)
    return limits[COLOR_MAXIMUM_INDEX], limits[DOZEN_MAXIMUM_INDEX]


def zero_rule(casino, table) -> bool:
    """Whether a catalogue table gives half of a red stake back on zero: its own rule, from its
    catalogue entry, which the money at the table follows whatever the table's name."""
    return corvane.current().table_info(casino, table).rules.half_back_on_zero


def analyse_live(base_unit, initial_balance, goal, max_loss, casino, table, max_step=DEFAULT_MAX_STEP,
                 max_states=DEFAULT_MAX_STATES):
    """The exact outcomes of a live run at the catalogue's table, as the reference table answers:
    the money at the table by the table's own rule for zero, from its catalogue entry."""
    return live_outcomes(base_unit, initial_balance, goal, max_loss, corvane.fibonacci, table=table,
                         maxima=table_maxima(casino, table), protocol="reference",
                         max_step=max_step, max_states=max_states, half_back_on_zero=zero_rule(casino, table))


def follow_run(run):
    """The following of a live run (zarvell_lab.ahead) at its catalogue table, as analyse_live
    answers there: the table's maxima and its own rule for zero."""
    return ahead.for_run(run, table_maxima(run.casino, run.table),
                         half_back_on_zero=zero_rule(run.casino, run.table))


def summary(result) -> dict:
    """An exact simulator result in plain values (`answers.ExactChance`)."""
    return answers.as_dict(answers.ExactChance.of(result))


def live_summary(result) -> dict:
    """An exact live result in plain values (`answers.LiveAnswer`): the chance of "Won" as `summary`
    gives the simulator's "yes", each label's chance, the stake a run leaves on the table, and the
    money at the table."""
    return answers.as_dict(answers.LiveAnswer.of(result))


def stake_problem(casino, table, currency, base_unit, goal=None, max_loss=None) -> str | None:
    """Why the table's chips cannot make the stakes of the base unit (of a run with this goal and
    loss limit), or None when they can."""
    info = corvane.current().table_info(casino, table)
    try:
        preflight.check_stake(info, currency, base_unit, goal, max_loss)
    except preflight.Refused as refused:
        return str(refused).removeprefix("--base-unit ")
    return None


def predicted_states(base_unit, initial_balance, goal, max_loss, multiplier=corvane.fibonacci) -> int:
    """Roughly how many states the analysis explores (it found fewer in every case we measured):
    the balance levels one stake apart between the loss floor and the goal, times the steps
    until a stake outgrows that range."""
    span = goal + max_loss
    cell = max(base_unit, 0.01)  # balances are kept to the cent
    steps, stake = 1, base_unit
    while stake <= span and steps < DEFAULT_MAX_STEP:
        stake = base_unit * multiplier(steps)
        steps += 1
    return int(span / cell + 1) * steps


def long_analysis(states) -> bool:
    """Whether exact analyses of about `states` states in all take long: the one rule by which the
    command line says so before they start and the page leaves them to be asked for alone."""
    return states > LONG_ANALYSIS_STATES


def long_estimates(spins) -> bool:
    """Whether the module's simulated runs of about `spins` spins in all take long, by the same rule."""
    return spins > LONG_ESTIMATE_SPINS


def comparison_states(units, initial_balance, goals, max_losses) -> int:
    """About how many states the analyses of every base unit at every goal and max loss explore:
    what makes a comparison long, by the same rule as one analysis."""
    return sum(predicted_states(u, initial_balance, g, m)
               for u in units for g in goals for m in max_losses if eligible(u, initial_balance, g, m))


def comparison_spins(rows) -> float:
    """About how many simulated spins the module's estimates of these candidates play."""
    return sum(r["expected_spins"] for r in rows) * ESTIMATE_RUNS


def time_at_table(casino, table, spins: float) -> float:
    """Table seconds of a run of `spins` spins: the table's start-up, then one round a spin."""
    timing = corvane.current().table_info(casino, table).timing
    return timing.startup + spins * timing.round_length


def live_at(base_unit, initial_balance, goal, max_loss, casino, table, currency=None, *, searched: bool = True,
            **limits) -> dict:
    """The exact live summary at the table, with its time at the table. None with `live_note`
    when the table's chips cannot make the base unit's stakes (given a currency), or, if
    `searched`, when the search would not play it. `limits`: max_step, max_states."""
    amounts = (base_unit, initial_balance, goal, max_loss)
    if searched and not eligible(*amounts):
        return dict(live=None, live_note="not eligible: above the balance, goal or max loss")
    problem = stake_problem(casino, table, currency, base_unit, goal, max_loss) if currency is not None else None
    if problem is not None:
        return dict(live=None, live_note=problem)
    live = live_summary(analyse_live(*amounts, casino, table, **limits))
    live["expected_time"] = time_at_table(casino, table, live["expected_spins"])
    return dict(live=live)


def outcomes(base_unit, initial_balance, goal, max_loss, casino, table, *, analysed=None, **limits) -> dict:
    """The whole distributions at the given amounts: live at the table, the money at the table's
    change (`money_changes`) and the strategy's final balance (`balances`), and the simulator's
    final balance, each as [value, chance] pairs, ascending. `analysed()` is told after each of
    the two analyses (live, then the simulator's)."""
    amounts = (base_unit, initial_balance, goal, max_loss)
    analysed = analysed or (lambda: None)
    live = analyse_live(*amounts, casino, table, **limits)
    analysed()
    simulated = analyse(*amounts, **limits)
    analysed()
    live_values = dict(live_summary(live), balances=[list(b) for b in live.balances],
                       money_changes=[list(c) for c in live.money_changes],
                       expected_time=time_at_table(casino, table, live.expected_spins))
    return dict(base_unit=base_unit, initial_balance=initial_balance, goal=goal, max_loss=max_loss,
                live=live_values, exact=dict(summary(simulated), balances=[list(b) for b in simulated.balances]))


def exact_grid(amounts: dict, varied: str, values, casino, table, currency=None, *, searched: bool = True, **limits):
    """The exact chances at each value of `varied` ("base_unit" or "goal"), the other amounts as
    `amounts` gives them: a row at a time, as each is analysed, {varied: value, "exact": the
    simulator's exact summary, and `live` or `live_note` (`live_at`)}. With `searched`, amounts the
    search would not play get exact None and a note; without, they are analysed as given."""
    for value in values:
        point = dict(amounts, **{varied: value})
        at = (point["base_unit"], point["initial_balance"], point["goal"], point["max_loss"])
        playable = not searched or eligible(*at)
        row = {varied: value, "exact": summary(analyse(*at, **limits)) if playable else None}
        row.update(live_at(*at, casino, table, currency, searched=searched, **limits))
        yield row


def chances_of_run(base_unit, initial_balance, goal, max_loss, casino, table, currency=None, long_ok: bool = False,
                   on_long=None) -> dict:
    """The exact outcomes live at the table and in the simulator; nothing when the analysis
    would take long and `long_ok` is false, and `on_long(amounts)` is told before a long one."""
    amounts = (base_unit, initial_balance, goal, max_loss)
    if not eligible(*amounts):
        return {}
    if long_analysis(predicted_states(*amounts)):
        if not long_ok:
            return {}
        if on_long is not None:
            on_long(amounts)
    return dict(exact=summary(analyse(*amounts)), **live_at(*amounts, casino, table, currency))


def beside_estimate(base_unit, initial_balance, goal, max_loss, percent, interval, runs, exact_values=None) -> dict:
    """The exact simulator chance beside an estimate of `percent` from `runs` runs, and how the
    two agree (the estimate's interval and the binomial p-value of its count)."""
    values = dict(exact_values or dict(exact=summary(analyse(base_unit, initial_balance, goal, max_loss))))
    exact = values["exact"]
    if exact["resolved"]:
        wins = round(percent * runs / 100)
        values["consistency"] = dict(
            p_value=binomial_p_value(wins, runs, exact["percent"] / 100),
            inside=interval[0] <= exact["percent"] <= interval[1])
    return values


def estimate(zarvell, base_unit, initial_balance, goal, max_loss, exact_values=None) -> dict:
    """The module's own estimate of the chance of reaching the goal (`Zarvell_Percentage`, `runs`
    simulated runs) with its 95 % interval, beside the exact chance and how the two agree
    (`beside_estimate`; `exact_values`, the exact summary made already, saves its analysis)."""
    amounts = (base_unit, initial_balance, goal, max_loss)
    percent = zarvell.Zarvell_Percentage(*amounts)
    interval = percent_interval(percent, ESTIMATE_RUNS)
    return dict(simulator_estimate=percent, interval=interval, runs=ESTIMATE_RUNS,
                **beside_estimate(*amounts, percent, interval, ESTIMATE_RUNS, exact_values))


# What the candidates can be ordered by; "estimate" is the module's own way.
RANKS = {
    "estimate": glossary.label("simulator_estimate"),
    "exact": glossary.label("simulator_exact"),
    "live": "chance of Won",
    "profit": glossary.label("expected_profit"),
    "money": glossary.label("expected_money_change"),
}


def rank_value(row: dict, rank: str) -> float:
    """A candidate's score under `rank`; one that cannot be played counts as the worst."""
    if rank == "estimate":
        return row["simulator_estimate"] if row.get("simulator_estimate") is not None else -math.inf
    which = row.get("exact" if rank == "exact" else "live")
    if not which:
        return -math.inf
    if rank == "profit":
        return which["expected_profit"] if which["resolved"] else which["profit_low"]
    if rank == "money":
        return which["expected_money_change"]
    return which["percent"]


def ranked(rows: list[dict], rank: str) -> list[dict]:
    """The rows best first; the first of equals keeps its place, as the search ranks."""
    return sorted(rows, key=lambda r: -rank_value(r, rank))


def beside_search(candidates, initial_balance, goal, max_loss, chosen, table_at=None, estimates=None,
                  rank: str = "estimate", currency=None) -> dict:
    """Each candidate's exact chances, given the candidate the search returned; with `table_at`
    (casino, table) each candidate's live outcomes too (with `currency`, only where the chips
    make it), with `estimates` the search's own estimate of each, and the best by `rank`."""
    rows = []
    for unit in candidates:
        playable = eligible(unit, initial_balance, goal, max_loss)
        row = dict(base_unit=unit, exact=summary(analyse(unit, initial_balance, goal, max_loss)) if playable else None)
        if estimates is not None:
            row["simulator_estimate"] = estimates.get(unit)
        if table_at is not None:
            row.update(live_at(unit, initial_balance, goal, max_loss, *table_at, currency))
        rows.append(row)
    if not rows:
        return {}
    # As the search ranks: ineligible candidates count 0, the first of equals wins.
    scores = [r["exact"]["percent"] if r["exact"] else 0.0 for r in rows]
    best = scores.index(max(scores))
    chosen_at = next((i for i, unit in enumerate(candidates) if unit is chosen),
                     next((i for i, unit in enumerate(candidates) if unit == chosen), None))
    values = dict(exact_candidates=rows,
                  exact_best=dict(base_unit=candidates[best], percent=scores[best], chosen=chosen,
                                  agrees=chosen_at == best))
    if rank != "estimate" or estimates is not None:
        top = ranked(rows, rank)[0]
        values["ranked_best"] = dict(by=rank, base_unit=top["base_unit"], value=rank_value(top, rank), chosen=chosen,
                                     agrees=top["base_unit"] == chosen)
    return values


def search(zarvell, casino, table, currency, initial_balance, goal, max_loss, rank: str | None = None) -> dict:
    """The module's own search (`Zarvell_Optimal_Base_Unit`): its choice (`base_unit`), that choice's
    estimate with its 95 % interval, and beside them what each of the host's `candidates` does,
    exactly, live at the table and in the simulator (`beside_search`). With `rank`, each
    candidate's estimate as the search made it, and the best by `rank`."""
    candidates = corvane.get_base_units(casino, table, currency)
    amounts = (initial_balance, goal, max_loss)
    with tallying_runs(zarvell) if rank is not None else contextlib.nullcontext() as tally:
        chosen, percent = zarvell.Zarvell_Optimal_Base_Unit(casino, table, currency, *amounts)
    return dict(candidates=candidates, base_unit=chosen, simulator_estimate=percent,
                interval=percent_interval(percent, ESTIMATE_RUNS),
                **beside_search(candidates, *amounts, chosen, table_at=(casino, table),
                                estimates=None if tally is None else tally.percents(), rank=rank or "estimate",
                                currency=currency))


class Tally:
    """The simulated runs of each base unit and how many said "yes": the search's own estimates."""

    def __init__(self):
        self.runs: dict = {}
        self.wins: dict = {}

    def percents(self) -> dict:
        return {unit: 100 * self.wins[unit] / runs for unit, runs in self.runs.items()}


@contextlib.contextmanager
def tallying_runs(zarvell, on_run=None):
    """Count each base unit's runs as the search (or an estimate) plays them; `on_run()` is told
    after each run."""
    tally, original = Tally(), zarvell.Zarvell_Simulator

    def tallied(base_unit, initial_balance, goal, max_loss):
        label = original(base_unit, initial_balance, goal, max_loss)
        tally.runs[base_unit] = tally.runs.get(base_unit, 0) + 1
        tally.wins[base_unit] = tally.wins.get(base_unit, 0) + (label == "yes")
        if on_run is not None:
            on_run()
        return label

    with rebound(zarvell, Zarvell_Simulator=tallied):
        yield tally


# --- the answer: what each base unit does to the player's money ----------------

def _candidate(unit, initial_balance, goal, max_loss, casino, table) -> dict:
    live = analyse_live(unit, initial_balance, goal, max_loss, casino, table)
    simulated = analyse(unit, initial_balance, goal, max_loss)
    over_hour = _alt.zarvell_longer(unit, initial_balance, goal, max_loss, casino, table)
    return answers.as_dict(answers.Candidate.of(
        unit, live, simulated, expected_time=time_at_table(casino, table, live.expected_spins),
        chance_over_hour=over_hour, spread=_alt.spread(live.money_changes, goal, max_loss, over_hour)))


def _a_percent(value: float) -> str:
    """"a 45 %", "an 18 %": the article as the number is spoken."""
    shown = f"{value:.0f}"
    spoken_with_a_vowel = shown in ("8", "11", "18") or (len(shown) == 2 and shown[0] == "8")
    return f"{'an' if spoken_with_a_vowel else 'a'} {shown} %"


def verdict(rows: list[dict], goal) -> str:
    """The answer in one sentence, from candidates sorted by expected money change."""
    if not rows:
        return "No base unit can be played at this table with these amounts."
    best = rows[0]
    change = best["expected_money_change"]
    tail = (f"with {_a_percent(best['chance_goal'])} chance of reaching +{goal:g} and "
            f"{_a_percent(best['chance_down'])} chance of ending down.")
    if all(r["expected_money_change"] < 0 for r in rows):
        return (f"Every base unit loses money on average at this table: base unit {best['base_unit']:g} loses "
                f"least, {-change:.2f} per run on average, {tail}")
    return f"Base unit {best['base_unit']:g} does best, {change:+.2f} per run on average, {tail}"


@contextlib.contextmanager
def _no_progress(total, desc, unit):
    yield lambda n=1: None


def _left_out(unit, initial_balance, goal, max_loss, casino, table, currency) -> str | None:
    """Why a base unit is not compared at these amounts, or None when it is."""
    if not eligible(unit, initial_balance, goal, max_loss):
        return "above the balance, goal or max loss"
    return stake_problem(casino, table, currency, unit, goal, max_loss)


def compare(casino, table, currency, initial_balance, goal, max_loss, base_units=None, *, zarvell=None,
            goals=None, max_losses=None, progress=None, announce=None, flat_stakes=None,
            evening_runs=None, bankroll_money=None, bankroll_target=None) -> dict:
    """What each stakeable base unit does to the player's money at the table, best first.

    `base_units` defaults to the host's candidates for the table and currency. A base unit the
    table's chips cannot make, or that the search would not play, is skipped with the reason.
    With `zarvell`, the module's own choice is marked and the simulator's estimate filled in
    (`module_choice`, a step after the answer; the module draws from the interpreter's generator
    and prints "Please wait" as it is, so the caller seeds it and takes its words). With lists of `goals` or `max_losses`, `grid` holds the same
    answer for every pair of them (the given goal or max loss where no list is given), each cell
    over the base units playable at its own amounts. `progress(total, desc, unit)`, a context
    that yields a counter (`zarvell_lab.progress.progress`), follows the work; `announce(what,
    count)` is told before it how much there is: the analyses' states ("states"), then the
    module's simulated spins ("spins").

    `alternatives` (flat red for each of `flat_stakes`, default the host's candidates, and bold red),
    `best_play` and `best_chance_of_goal` are `alternatives()`'s; the verdict says how the best base
    unit compares with them. With `evening_runs`, each candidate and alternative gets `evening`
    (`evening()`); with `bankroll_money` and `bankroll_target`, `bankroll` (`bankroll()`).
    """
    progress = progress or _no_progress
    info = preflight.check_table(corvane.current().catalogue, casino, table, currency)
    offered = list(info.currency(currency).base_units)
    units = list(base_units) if base_units is not None else offered
    playing, skipped = [], []
    for unit in units:
        why = _left_out(unit, initial_balance, goal, max_loss, casino, table, currency)
        if why is not None:
            skipped.append(dict(base_unit=unit, reason=why))
        else:
            playing.append(unit)
    cells = None
    if goals is not None or max_losses is not None:
        cells = [(cell_goal, cell_loss, [u for u in units if _left_out(u, initial_balance, cell_goal, cell_loss, casino,
                                                                        table, currency) is None])
                 for cell_loss in max_losses or [max_loss] for cell_goal in goals or [goal]]
    analyses = len(playing) + sum(len(cell_units) for *_, cell_units in cells or ())
    if announce is not None:
        announce("states", comparison_states(playing, initial_balance, [goal], [max_loss])
                 + sum(comparison_states(cell_units, initial_balance, [cell_goal], [cell_loss])
                       for cell_goal, cell_loss, cell_units in cells or ()))
    with progress(analyses, "compare: exact analyses", "analyses") as tick:
        rows = []
        for unit in playing:
            rows.append(_candidate(unit, initial_balance, goal, max_loss, casino, table))
            tick()
        grid = None if cells is None else [_cell(initial_balance, *cell, casino, table, tick) for cell in cells]
    rows.sort(key=lambda r: -r["expected_money_change"])
    others = alternatives(casino, table, currency, initial_balance, goal, max_loss, flat_stakes)
    said = verdict(rows, goal)
    compared = comparison(rows, others, goal)
    result = dict(casino=casino, table=table, currency=currency, initial_balance=initial_balance, goal=goal,
                  max_loss=max_loss, verdict=f"{said} {compared}" if compared else said, candidates=rows,
                  skipped=skipped, module_choice=None, **others)
    everyone = rows + others["alternatives"] + ([others["best_play"]] if others["best_play"] else [])
    for row in everyone:
        if evening_runs is not None:
            row["evening"] = _or_note(lambda: evening(row, evening_runs), runs=evening_runs)
        if bankroll_money is not None and bankroll_target is not None:
            row["bankroll"] = _or_note(lambda: bankroll(row, bankroll_money, bankroll_target), bankroll=bankroll_money,
                                       target=bankroll_target)
    if grid is not None:
        result["grid"] = grid
    if zarvell is not None:
        result = module_choice(result, zarvell, progress=progress, announce=announce)
    return result


def module_choice(answer: dict, zarvell, *, progress=None, announce=None) -> dict:
    """`compare`'s `answer` made without the module, with the module's own choice (`module_choice`,
    marked on its candidate) and the simulator's estimate of each candidate filled in: the module's
    search, then an estimate of each candidate the search leaves out. The answer given is left as
    it was (the page keeps answers and sends them again); the numbers of the analyses are its own.
    `progress` and `announce` as `compare` takes them."""
    progress = progress or _no_progress
    rows = [dict(row) for row in answer["candidates"]]
    result = dict(answer, candidates=rows)
    if not rows:
        return result
    casino, table, currency = answer["casino"], answer["table"], answer["currency"]
    amounts = (answer["initial_balance"], answer["goal"], answer["max_loss"])
    offered = preflight.check_table(corvane.current().catalogue, casino, table, currency).currency(currency).base_units
    searched = [u for u in offered if eligible(u, *amounts)]
    extra = [r for r in rows if r["base_unit"] not in searched]
    if announce is not None:
        announce("spins", comparison_spins(rows))
    with (progress((len(searched) + len(extra)) * ESTIMATE_RUNS, "compare: the module's estimates", "runs") as tick,
          tallying_runs(zarvell, on_run=tick) as tally):
        chosen, _percent = zarvell.Zarvell_Optimal_Base_Unit(casino, table, currency, *amounts)
        estimates = tally.percents()
        for row in rows:
            row["module_choice"] = row["base_unit"] == chosen
            if row["base_unit"] in estimates:
                row["simulator_estimate"] = estimates[row["base_unit"]]
            else:
                row["simulator_estimate"] = zarvell.Zarvell_Percentage(row["base_unit"], *amounts)
    result["module_choice"] = chosen
    return result


def _cell(initial_balance, goal, max_loss, units, casino, table, tick) -> dict:
    """The base unit that loses least at this goal and max loss, and what each playable one does."""
    options = []
    for unit in units:
        live = analyse_live(unit, initial_balance, goal, max_loss, casino, table)
        options.append(dict(base_unit=unit, expected_money_change=live.expected_money_change,
                            chance_goal=100 * live.chance_goal, chance_down=100 * live.chance_down))
        tick()
    options.sort(key=lambda o: -o["expected_money_change"])
    return dict(goal=goal, max_loss=max_loss, best=options[0] if options else None, candidates=options)


# --- other ways to play the same run, and what runs add up to -------------------

FLAT_RED, BOLD_RED, BEST_PLAY = _alt.FLAT, _alt.BOLD, _alt.BEST
SPREAD_KEYS = _alt.SPREAD_KEYS

def alternatives(casino, table, currency, initial_balance, goal, max_loss, flat_stakes=None) -> dict:
    """Other ways to play the same run at the table, each exactly, with the numbers a base unit gets
    (`chances`, `chance_goal`, `chance_down`, `chance_loss_limit`, `expected_money_change`,
    `expected_staked`, `expected_time`, `expected_spins`, `money_changes`, `spread`, and `system`,
    `stake`).

    Returns dict(alternatives=[flat red for each of `flat_stakes` (default: the host's candidate base
    units), then bold red], best_play=the best any play can do (with `plays`, the stake at each amount
    it can reach, and `how_it_plays`, a sentence) or None, best_chance_of_goal=its chance in percent or
    None, skipped_alternatives=[dict(system, stake, reason)]). A flat stake the chips cannot make, or
    above the table's maximum on red, or more than the loss limit, is skipped with the reason.
    """
    info = preflight.check_table(corvane.current().catalogue, casino, table, currency)
    stakes = list(flat_stakes) if flat_stakes is not None else list(info.currency(currency).base_units)
    at = _alt.table_of(casino, table, currency)
    rows, skipped = [], []
    for stake in stakes:
        why = _flat_problem(at, stake, max_loss)
        if why is None:
            try:
                rows.append(_labelled(_alt.flat_red(at, initial_balance, goal, max_loss, stake)))
            except _alt.TooLarge as exc:
                why = str(exc)
        if why is not None:
            skipped.append(dict(system=_alt.FLAT, stake=stake, reason=why))
    bold = best = None
    try:
        bold = _labelled(_alt.bold_red(at, initial_balance, goal, max_loss))
        rows.append(bold)
        best = _labelled(_alt.best_play(at, initial_balance, goal, max_loss))
        best["how_it_plays"] = _alt.how_it_plays(best, bold, initial_balance)
    except _alt.TooLarge as exc:
        skipped.append(dict(system=_alt.BOLD if bold is None else _alt.BEST, stake=None, reason=str(exc)))
    return dict(alternatives=rows, best_play=best, best_chance_of_goal=None if best is None else best["chance_goal"],
                skipped_alternatives=skipped)


def _or_note(work, **given) -> dict:
    """What `work` answers, or, where it would take longer than a player waits, the reason as `note`."""
    try:
        return work()
    except _alt.TooLarge as exc:
        return dict(given, note=str(exc))


def _flat_problem(at, stake, max_loss) -> str | None:
    amount = _alt.cents(stake)
    if amount <= 0 or abs(stake * 100 - amount) > 1e-6:
        return "not a whole number of cents above zero"
    if amount > at.max_red:
        return f"above the table's maximum on red, {at.max_red / 100:g}"
    if amount > _alt.cents(max_loss):
        return "above the loss limit: no stake is placed"
    if amount not in at.stakes(amount):
        return "no combination of the table's chips makes it"
    return None


def _labelled(row: dict) -> dict:
    """A row of `zarvell_lab.alternatives` as the answer holds it (`answers.Alternative`)."""
    plays = {key: row.pop(key) for key in answers.PLAYS if key in row}
    return dict(answers.as_dict(answers.Alternative.of(row)), **plays)


def evening(row: dict, runs: int) -> dict:
    """`runs` runs of one candidate or alternative (a row of `compare` or `alternatives`), each from the
    same balance: dict(runs, chance_up, chance_even, chance_down (percent), expected_money_change
    (exactly runs times one run's), quantiles={"5", "50", "95"}, expected_time, expected_staked,
    distribution=[(sum, chance)] ascending)."""
    return _alt.evening(row, runs)


def bankroll(row: dict, money, target) -> dict:
    """Runs of one candidate or alternative from a bankroll of `money` until it reaches `target` or can
    no longer cover the most a run can lose: dict(bankroll, target, chance_target (percent),
    expected_runs, expected_time, covers=the most a run can lose)."""
    return _alt.bankroll(row, money, target)


def spread(row: dict, goal, max_loss) -> dict:
    """One run of a candidate or alternative in five outcomes of the money at the table that add up to
    100 % (`alternatives.SPREAD_KEYS`), with the average gain of a run that ends up, the average loss of
    one that ends down and the chance that it lasts more than an hour (None where not computed)."""
    return _alt.spread(row["money_changes"], goal, max_loss, row.get("chance_over_hour"))


def _name(row: dict) -> str:
    if row.get("system") == _alt.FLAT:
        return f"a flat {row['stake']:g} on red"
    if row.get("system") == _alt.BOLD:
        return "bold red"
    return f"base unit {row['base_unit']:g}"


def comparison(rows: list[dict], others: dict, goal) -> str:
    """How the base unit that loses least compares with the other ways to play, in plain words."""
    alts = others["alternatives"]
    if not rows or not alts:
        return ""
    ours = rows[0]
    by_goal = max(alts, key=lambda r: r["chance_goal"])
    by_money = max(alts, key=lambda r: r["expected_money_change"])
    better_goal = by_goal["chance_goal"] > ours["chance_goal"]
    better_money = by_money["expected_money_change"] > ours["expected_money_change"]
    goal_words = (f"{_name(by_goal)} reaches +{goal:g} in {by_goal['chance_goal']:.0f} % of runs against "
                  f"{ours['chance_goal']:.0f} %")
    money_words = (f"{_name(by_money)} {_money_words(by_money['expected_money_change'])} where {_name(ours)} "
                   f"{_money_words(ours['expected_money_change']).removesuffix(' a run')}")
    if better_goal and better_money:
        head = f"Just betting on red does better than {_name(ours)} on both counts: "
    elif better_goal:
        head = f"Betting on red reaches the goal more often than {_name(ours)}, but {_name(ours)} loses less: "
    elif better_money:
        head = f"{_name(ours).capitalize()} reaches the goal more often than betting on red, which loses less: "
    else:
        head = f"{_name(ours).capitalize()} does better than betting on red on both counts: "
    sentence = f"{head}{goal_words}, and {money_words}."
    best = others.get("best_chance_of_goal")
    if best is not None:
        sentence += f" No way of playing at this table reaches +{goal:g} more often than {best:.0f} % of runs."
    return sentence


def _money_words(change: float) -> str:
    return f"loses {-change:.2f} a run" if change < 0 else f"makes {change:.2f} a run"


def ways_to_play(result: dict, flat: bool = False) -> list[dict]:
    """The rows of the answer's table and chart, in their order, as `compare`'s result holds them:
    the base units (the answer, the one that loses least, first), the other ways to play, the best
    any play can do; with `flat`, the flat stakes on red alone, the one that loses least first. Each
    is dict(part, index, way, short): where its row is (`result[part][index]`, or `result["best_play"]`
    for index None), its name, and its label on a chart."""
    alternatives = result.get("alternatives", [])
    flats = sorted((i for i, r in enumerate(alternatives) if r["system"] == FLAT_RED),
                   key=lambda i: -alternatives[i]["expected_money_change"])
    if flat:
        return [dict(part="alternatives", index=i, way=f"flat {alternatives[i]['stake']:g} on red",
                     short=f"{alternatives[i]['stake']:g}") for i in flats]
    ways = [dict(part="candidates", index=i, way=f"base unit {r['base_unit']:g}", short=f"{r['base_unit']:g}")
            for i, r in enumerate(result["candidates"])]
    for i, r in enumerate(alternatives):
        if r["system"] == FLAT_RED:
            ways.append(dict(part="alternatives", index=i, way=f"flat {r['stake']:g} on red",
                             short=f"flat {r['stake']:g}"))
        else:
            ways.append(dict(part="alternatives", index=i, way=r["system"], short=r["system"]))
    if result.get("best_play"):
        ways.append(dict(part="best_play", index=None, way=glossary.label("best_chance_of_goal"), short="best play"))
    return ways


def way_row(result: dict, way: dict) -> dict:
    """The row of `result` that `way` (one of `ways_to_play`) names."""
    return result[way["part"]] if way["index"] is None else result[way["part"]][way["index"]]


def flat_answer(result: dict) -> dict:
    """The answer for the menu's Flat strategy, from `compare`'s: the same stake on red every spin,
    the verdict in the words of Zarvell's, and `ways`, the flat stakes the one that loses least
    first (`ways_to_play(result, flat=True)`)."""
    ways = ways_to_play(result, flat=True)
    if not ways:
        return dict(verdict="No flat stake on red can be played at this table with these amounts.", ways=[])
    best, goal = way_row(result, ways[0]), result["goal"]
    change = best["expected_money_change"]
    tail = (f"with {_a_percent(best['chance_goal'])} chance of reaching +{goal:g} and "
            f"{_a_percent(best['chance_down'])} chance of ending down.")
    if all(way_row(result, w)["expected_money_change"] < 0 for w in ways):
        said = (f"Every flat stake on red loses money on average at this table: a flat {best['stake']:g} on red "
                f"loses least, {-change:.2f} per run on average, {tail}")
    else:
        said = f"A flat {best['stake']:g} on red does best, {change:+.2f} per run on average, {tail}"
    return dict(verdict=said, ways=ways)
