"""A table's rule for zero is one line of its catalogue entry: the felt pays by it, and the analyses
read it from there, whatever the table's name."""

from fractions import Fraction

import pytest
from support.catalogues import OWN_CATALOGUE

from zarvell_lab import alternatives, analysis
from zarvell_lab.host import HostSession, VirtualClock, use
from zarvell_lab.host.catalogue import Catalogue
from zarvell_lab.host.table import SimulatedTable
from zarvell_lab.host.table_rules import TableRules


@pytest.fixture
def own(tmp_path, settings):
    path = tmp_path / "own.toml"
    path.write_text(OWN_CATALOGUE, encoding="utf-8")
    catalogue = Catalogue.load(path)
    use(HostSession(settings=settings, catalogue=catalogue))
    return catalogue


@pytest.mark.parametrize("table, half_back", [("Partage Table", True), ("Plain Table", False)])
def test_one_catalogue_line_gives_the_table_its_rule_for_zero_everywhere_it_is_read(own, table, half_back):
    info = own.table("Aldermere Casino", table)
    assert info.rules == TableRules(half_back_on_zero=half_back)
    felt = SimulatedTable(info, VirtualClock(), opening_balance=0).felt
    felt.stakes.update({"red": 501, "dozen 1": 200, "dozen 2": 100})
    assert felt.settle(0) == (250 if half_back else 0)  # the odd cent kept
    assert analysis.zero_rule("Aldermere Casino", table) is half_back
    assert alternatives.table_of("Aldermere Casino", table, "EUR").rules.half_back_on_zero is half_back
    assert info.rules.edge("red") == (Fraction(1, 74) if half_back else Fraction(1, 37))
    assert info.rules.edge("dozens") == Fraction(1, 37)


@pytest.mark.parametrize("field, number, paid", [
    ("red", 7, 2 * 501), ("red", 0, 250), ("red", 26, 0),
    ("dozen 1", 12, 3 * 501), ("dozen 1", 13, 0), ("dozen 1", 0, 0),
    ("dozen 2", 24, 3 * 501), ("dozen 2", 25, 0),
])
def test_the_rules_pay_each_field_of_the_felt(field, number, paid):
    assert TableRules(half_back_on_zero=True).pays(field, number, 501) == paid
    assert TableRules().pays(field, number, 501) == (0 if number == 0 else paid)


def test_an_edge_is_asked_of_a_kind_of_stake():
    with pytest.raises(ValueError, match="kind is one of"):
        TableRules().edge("black")
