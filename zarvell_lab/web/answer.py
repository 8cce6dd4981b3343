"""The answer the page opens with: what each base unit the table offers does to the player's money.

The analysis layer computes it (`analysis.compare`); here it is only asked
for, and kept from running long: the page asks again at every change of the
amounts. First without the module (milliseconds), with the goals and max
losses to compare if the page gives them; then with the module's own choice
and estimates (about half a second at the demo's amounts), which the page
fills in when they come.
"""

from __future__ import annotations

from typing import TYPE_CHECKING

from .. import analysis
from . import binding

if TYPE_CHECKING:
    from .lab import Lab


def answer(lab: Lab, params: dict, with_module: bool) -> dict:
    p = params
    amounts = (p["initial_balance"], p["goal"], p["max_loss"])
    goals, max_losses = p.get("goals"), p.get("max_losses")
    with lab.session(), binding.names():
        units = lab.catalogue.table(p["casino"], p["table"]).currency(p["currency"]).base_units
        states = analysis.comparison_states(units, p["initial_balance"], [p["goal"]], [p["max_loss"]])
        if states > analysis.LONG_ANALYSIS_STATES:
            return dict(verdict=None, candidates=[], skipped=[], module_choice=None, with_module=with_module,
                        note=f"With these amounts the exact analysis of every base unit would explore about "
                             f"{states:,} states, which takes a while: start Live chances for one base unit.")
        notes = {}
        # The module's pass leaves the comparison over goals and max losses to the first.
        grid = not with_module and (goals or max_losses)
        if grid:
            states = analysis.comparison_states(units, p["initial_balance"], goals or [p["goal"]],
                                                max_losses or [p["max_loss"]])
            if states > analysis.LONG_ANALYSIS_STATES:
                grid = False
                notes["grid_note"] = (f"Comparing every goal and max loss given would explore about {states:,} "
                                      "states, which takes a while: give fewer of them, or smaller ones.")
        result = analysis.compare(p["casino"], p["table"], p["currency"], *amounts,
                                  goals=goals if grid else None, max_losses=max_losses if grid else None)
        if with_module and result["candidates"]:
            spins = analysis.comparison_spins(result["candidates"])
            if spins > analysis.LONG_ESTIMATE_SPINS:
                notes["module_note"] = (f"The module's own choice would play about {spins / 1e6:,.0f} million "
                                        "simulated spins: ask for it with Best base unit.")
            else:
                result = analysis.compare(p["casino"], p["table"], p["currency"], *amounts,
                                          zarvell=binding.ModuleView(lab.zarvell))
    return dict(result, **notes, with_module=with_module)
