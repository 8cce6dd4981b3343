"""The page's two passes over one answer: the module's pass begins with the plain answer kept for the
same amounts and runs none of its analyses again; it never changes what is kept."""

import copy

import pytest

from support.fixtures import zarvell  # noqa: F401  (the strategy module on the reference host)
from zarvell_lab import analysis
from zarvell_lab.host.catalogue import Catalogue
from zarvell_lab.host.settings import Settings
from zarvell_lab.web import answer as answers
from zarvell_lab.web import binding
from zarvell_lab.web.lab import Lab

DEMO = dict(casino="Aldermere Casino", table="French Roulette Taable", currency="EUR", initial_balance=100.0,
            goal=20.0, max_loss=50.0)


@pytest.fixture
def lab(zarvell, tmp_path):
    binding.install(zarvell)
    yield Lab(zarvell, Settings.in_dir(tmp_path), Catalogue.builtin())
    binding.uninstall(zarvell)


@pytest.fixture
def analyses(monkeypatch):
    """How many exact analyses of a Zarvell run have been made, live and in the simulator."""
    made = []
    for name in ("analyse", "analyse_live"):
        original = getattr(analysis, name)
        monkeypatch.setattr(analysis, name, lambda *a, _o=original, _n=name, **k: made.append(_n) or _o(*a, **k))
    return made


@pytest.mark.parametrize("lists", [{}, dict(goals=[10.0, 20.0], max_losses=[30.0, 50.0])], ids=["plain", "grid"])
def test_the_modules_pass_analyses_nothing_the_plain_answer_has(lab, analyses, lists):
    params = dict(DEMO, **lists)
    plain = answers.answer(lab, params, with_module=False)
    kept = copy.deepcopy(plain)
    first = len(analyses)
    assert first >= 8  # every candidate, live and in the simulator (and each cell of a grid)
    passed = answers.answer(lab, params, with_module=True)
    assert len(analyses) == first
    assert passed["module_choice"] is not None and "grid" not in passed
    # The same analyses, the module's estimates beside them.
    assert [{k: v for k, v in r.items() if k not in ("module_choice", "simulator_estimate")}
            for r in passed["candidates"]] == [{k: v for k, v in r.items() if k not in ("module_choice",
                                                                                      "simulator_estimate")}
                                               for r in plain["candidates"]]
    assert all(r["simulator_estimate"] is not None for r in passed["candidates"])
    assert answers.answer(lab, params, with_module=False) == kept  # the kept plain answer, unchanged


def test_a_modules_pass_asked_first_analyses_each_candidate_once(lab, analyses):
    answers.answer(lab, DEMO, with_module=True)
    units = lab.catalogue.table(DEMO["casino"], DEMO["table"]).currency(DEMO["currency"]).base_units
    assert sorted(analyses) == sorted(["analyse", "analyse_live"] * len(units))
