"""The answer the page opens with: what each base unit the table offers does to the player's money.

The analysis layer computes it (`analysis.compare`); here it is only asked
for, in a worker thread, and kept from running long: the page asks again at
every change of the amounts. First without the module (milliseconds), then
with the module's own choice and estimates (about half a second at the
demo's amounts), which the page fills in when they come.
"""

from __future__ import annotations

import threading
from typing import TYPE_CHECKING

from .. import analysis
from . import binding

if TYPE_CHECKING:
    from .lab import Lab

# One answer at a time: a page that asks again while typing waits for the one before, never piles them up.
_one_at_a_time = threading.Lock()


def answer(lab: Lab, params: dict, with_module: bool) -> dict:
    p = params
    amounts = (p["initial_balance"], p["goal"], p["max_loss"])
    with _one_at_a_time, lab.session(), binding.names():
        units = lab.catalogue.table(p["casino"], p["table"]).currency(p["currency"]).base_units
        states = max((analysis.predicted_states(u, *amounts) for u in units if analysis.eligible(u, *amounts)),
                     default=0)
        if states > analysis.LONG_ANALYSIS_STATES:
            return dict(verdict=None, candidates=[], skipped=[], module_choice=None,
                        note=f"With these amounts the exact analysis of every base unit would explore about "
                             f"{states:,} states, which takes a while: start Live chances for one base unit.")
        result = analysis.compare(p["casino"], p["table"], p["currency"], *amounts)
        if with_module and result["candidates"]:
            spins = sum(r["expected_spins"] for r in result["candidates"]) * analysis.ESTIMATE_RUNS
            if spins > analysis.LONG_ESTIMATE_SPINS:
                result["module_note"] = (f"The module's own choice would play about {spins / 1e6:,.0f} million "
                                         "simulated spins: ask for it with Best base unit.")
            else:
                result = analysis.compare(p["casino"], p["table"], p["currency"], *amounts,
                                          zarvell=binding.ModuleView(lab.zarvell))
    result["with_module"] = with_module
    return result
