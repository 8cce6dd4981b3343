"""Catalogues of one's own that tests in several folders play at."""

# A catalogue of one's own: the same table twice under names the strategy does not know, one
# giving half of a red stake back on zero.
OWN_CATALOGUE = """
[casinos."Aldermere Casino".tables."Partage Table"]
max_bets = [100, 200, 300, 400, 600, 1500, 3000]
zero_returns_half_even_money = true

[casinos."Aldermere Casino".tables."Partage Table".currencies.EUR]
chips = [0.5, 1, 2.5, 5, 25, 100, 500]
base_units = [0.5, 1, 2.5, 5]

[casinos."Aldermere Casino".tables."Plain Table"]
max_bets = [100, 200, 300, 400, 600, 1500, 3000]

[casinos."Aldermere Casino".tables."Plain Table".currencies.EUR]
chips = [0.5, 1, 2.5, 5, 25, 100, 500]
base_units = [0.5, 1, 2.5, 5]
"""
