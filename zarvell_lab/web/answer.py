"""The answer the page opens with: what each base unit the table offers does to the player's money.

The analysis layer computes it (`analysis.compare`); here it is only asked
for, and kept from running long: the page asks again at every change of the
amounts. First without the module (milliseconds), with the goals and max
losses to compare if the page gives them; then with the module's own choice
and estimates (about half a second at the demo's amounts), which the page
fills in when they come.
"""

from __future__ import annotations

import sys

from .. import analysis
from ..strategy import words_each_once
from . import binding
from .lab import Lab


def _typed(value):
    """An amount with its type: the module computes with ints and floats differently."""
    return type(value), value


def _module_key(lab: Lab, p: dict) -> tuple:
    view = binding.ModuleView(lab.zarvell)
    host = view.Corvane
    # The objects themselves, held by the key: an identity cannot be reused while it is kept.
    calls = tuple(getattr(host, name, None) for name in ("fibonacci", "get_base_units"))
    return (p["casino"], p["table"], p["currency"], *map(_typed, (p["initial_balance"], p["goal"], p["max_loss"])),
            p.get("evening"), p.get("bankroll"), p.get("target"), lab.catalogue, *calls, view.Zarvell_Simulator)


def answer(lab: Lab, params: dict, with_module: bool, check=None) -> dict:
    """The answer for the form's `params`; `check()`, called now and then, ends it by raising."""
    p = params
    goals, max_losses = p.get("goals"), p.get("max_losses")
    with lab.session(), binding.names():
        units = lab.catalogue.table(p["casino"], p["table"]).currency(p["currency"]).base_units
        states = analysis.comparison_states(units, p["initial_balance"], [p["goal"]], [p["max_loss"]])
        if analysis.long_analysis(states):
            return dict(verdict=None, candidates=[], skipped=[], module_choice=None, with_module=with_module,
                        note=f"With these amounts the exact analysis of every base unit would explore about "
                             f"{states:,} states, which takes a while: start Live chances for one base unit.")
        notes = {}
        grid = bool(goals or max_losses)
        if grid:
            states = analysis.comparison_states(units, p["initial_balance"], goals or [p["goal"]],
                                                max_losses or [p["max_loss"]])
            if analysis.long_analysis(states):
                grid = False
                notes["grid_note"] = (f"Comparing every goal and max loss given would explore about {states:,} "
                                      "states, which takes a while: give fewer of them, or smaller ones.")
        if not with_module:
            result = _plain(lab, p, goals if grid else None, max_losses if grid else None)
        else:
            # The module's pass leaves the comparison over goals and max losses to the first, and begins
            # with its answer: the one kept with the grid the page asked for first, or one without.
            notes = {}
            result = lab.plain_answers.get(_plain_key(lab, p, goals, max_losses)) if grid else None
            if result is None:
                result = _plain(lab, p, None, None)
            result = {k: v for k, v in result.items() if k != "grid"}
            if result["candidates"]:
                spins = analysis.comparison_spins(result["candidates"])
                if analysis.long_estimates(spins):
                    notes["module_note"] = (f"The module's own choice would play about {spins / 1e6:,.0f} million "
                                            "simulated spins: ask for it with Best base unit.")
                else:
                    key = _module_key(lab, p)
                    kept = lab.module_choices.get(key)
                    if kept is None:
                        kept = _module_pass(lab, result, check)
                        lab.module_choices.put(key, kept)
                    result = kept
    return dict(result, **notes, with_module=with_module, ways=analysis.ways_to_play(result),
                flat=analysis.flat_answer(result))


def _plain_key(lab: Lab, p: dict, goals, max_losses) -> tuple:
    return _module_key(lab, p), None if goals is None else tuple(goals), None if max_losses is None else tuple(max_losses)


def _plain(lab: Lab, p: dict, goals, max_losses) -> dict:
    """The answer without the module, kept once computed."""
    key = _plain_key(lab, p, goals, max_losses)
    result = lab.plain_answers.get(key)
    if result is None:
        result = analysis.compare(p["casino"], p["table"], p["currency"], p["initial_balance"], p["goal"],
                                  p["max_loss"], goals=goals, max_losses=max_losses, **_runs(p))
        lab.plain_answers.put(key, result)
    return result


def _runs(p: dict) -> dict:
    # The evening and the bankroll of every way to play come with both passes (and in the key).
    return dict(evening_runs=p.get("evening"), bankroll_money=p.get("bankroll"), bankroll_target=p.get("target"))


def _module_pass(lab: Lab, plain: dict, check) -> dict:
    """The module's own choice and estimates, beside the plain answer's analyses."""
    view = binding.ModuleView(lab.zarvell)
    simulator = view.Zarvell_Simulator
    names = {}
    if check is not None:
        def checked(*args):
            check()  # between two simulated runs of the search
            return simulator(*args)

        names["Zarvell_Simulator"] = checked
    # The module's "Please wait", at every estimate, once on the server's stderr.
    with binding.names(**names), words_each_once(sys.stderr):
        return analysis.module_choice(plain, view)
