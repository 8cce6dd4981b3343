"""One JSON encoder for the command line and the page: what JSON has not, each face says its own way."""

import json
import math
from fractions import Fraction

import pytest

from zarvell_lab import output
from zarvell_lab.output import Column
from zarvell_lab.web import app


@pytest.mark.parametrize("value, cli, page", [
    (math.inf, None, "max"),
    (-math.inf, None, "max"),
    (math.nan, None, None),
    (1.5, 1.5, 1.5),
    (True, True, True),
    (None, None, None),
    ((2, math.inf), [2, None], [2, "max"]),
    ({"speed": math.inf, "bounds": (0.0, math.nan)}, {"speed": None, "bounds": [0.0, None]},
     {"speed": "max", "bounds": [0.0, None]}),
    ([{"high": -math.inf}], [{"high": None}], [{"high": "max"}]),
    (Fraction(1, 2), "1/2", "1/2"),
])
def test_the_command_line_writes_null_and_the_page_max_for_an_infinity(value, cli, page):
    assert output.jsonable(value) == cli
    assert app._jsonable(value) == page
    # Both are JSON as it is written: no NaN, no Infinity.
    json.dumps(output.jsonable(value), allow_nan=False)
    json.dumps(app._jsonable(value), allow_nan=False)


def test_the_command_lines_rows_and_csv_go_through_the_same_encoder(capsys):
    row = dict(high=math.inf, pair=(1, math.inf), nested={"x": [math.nan]})
    columns = [Column(k, k) for k in row]
    assert output.json_rows([row], columns) == [dict(high=None, pair=[1, None], nested={"x": [None]})]
    output.print_csv([row], columns)
    assert capsys.readouterr().out.splitlines() == ["high,pair_low,pair_high,nested_x", "inf,1,inf,[null]"]
